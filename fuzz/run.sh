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
head -c 3072 "$example" > "$corpus/four-frames"
head -c 1000 "$example" > "$corpus/frame-and-a-cut"
{ printf 'junk'; head -c 768 "$example"; printf 'more junk'; tail -c 768 "$example"; } > "$corpus/junk-between"
{ printf '\x0b\x77\x00\x00\xc0'; head -c 768 "$example"; } > "$corpus/invalid-header-first"
# E-AC-3 (bsid 16): 128-byte frames (frmsiz 63), 48 kHz, six blocks, 3/0;
# a dependent substream (strmtyp 1); one block at 32 kHz; fscod2 22.05 kHz.
eac3() { printf "\x0b\x77$1\x3f$2\x80"; head -c 122 /dev/zero; }
{ eac3 '\x00' '\x36'; eac3 '\x40' '\x36'; eac3 '\x00' '\x36'; } > "$corpus/eac3-dependent"
{ eac3 '\x00' '\x84'; eac3 '\x08' '\x84'; } > "$corpus/eac3-two-substreams"
{ eac3 '\x00' '\xd4'; eac3 '\x00' '\xd4'; } > "$corpus/eac3-fscod2"
{ head -c 768 "$example"; eac3 '\x40' '\x3e'; head -c 768 "$example"; } > "$corpus/ac3-core-eac3-extension"

# Findings are written into the build tree; any finding fails the run.
"$build/sorvex_fuzz" -max_total_time="$seconds" -max_len=20000 -timeout=10 \
  -artifact_prefix="$build/" "$corpus"
