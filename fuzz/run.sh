#!/usr/bin/env bash
# Builds the fuzz target with clang and runs it for the given number of
# seconds (default 60) on a seed corpus cut from the example stream.
# Usage: bash fuzz/run.sh [seconds] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build-fuzz}

CXX=${CXX:-clang++} cmake -S . -B "$build" -DSORVEX_FUZZ=ON -DSORVEX_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j --target sorvex_fuzz

corpus="$build/corpus"
mkdir -p "$corpus"
example=examples/tone-stereo.ac3 # 48 kHz, 192 kbit/s: 768-byte frames
head -c 768 "$example" > "$corpus/one-frame"
head -c 2304 "$example" > "$corpus/three-frames"
head -c 1000 "$example" > "$corpus/frame-and-a-cut"
{ printf 'junk'; head -c 768 "$example"; printf 'more junk'; tail -c 768 "$example"; } > "$corpus/junk-between"
{ printf '\x0b\x77\x00\x00\xc0'; head -c 768 "$example"; } > "$corpus/invalid-header-first"

# Findings are written into the build tree; any finding fails the run.
"$build/sorvex_fuzz" -max_total_time="$seconds" -max_len=20000 -timeout=10 \
  -artifact_prefix="$build/" "$corpus"
