#!/usr/bin/env python3
"""Benchmark: sorvex against cp (one read and one write of the same bytes),
dd with 64 KiB blocks (the same through user space, where cp may copy inside
the kernel) and ffmpeg's stream copy, on streams made of real AC-3 frames.

Usage: python3 bench/run.py [--size-mb 500] [--runs 7] [--work DIR]
Needs cmake, a C++ compiler, ffmpeg and /usr/bin/time.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FRAME = 1792  # 5.1 at 48 kHz and 448 kbit/s: every frame is 1792 bytes


def sh(*argv, **kwargs):
    subprocess.run(argv, check=True, **kwargs)


def build():
    build_dir = os.path.join(ROOT, "build-release")
    sh("cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DSORVEX_TESTS=OFF",
       stdout=subprocess.DEVNULL)
    sh("cmake", "--build", build_dir, "-j", stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "sorvex")


def make_streams(work, size_mb):
    seed = os.path.join(work, "ten.ac3")
    sh("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=10:sample_rate=48000", "-af", "aformat=channel_layouts=5.1",
       "-c:a", "ac3", "-b:a", "448k", seed)
    with open(seed, "rb") as f:
        unit = f.read()
    assert len(unit) % FRAME == 0, "expected 1792-byte frames"
    frames = [unit[i:i + FRAME] for i in range(0, len(unit), FRAME)]
    # Junk between frames: 64 bytes with no sync word, every frame.
    junk = bytes((0x5A + 13 * i) & 0xFF for i in range(64)).replace(b"\x0b", b"\x0a")
    dirty_unit = b"".join(junk + frame for frame in frames)

    streams = {}
    for name, piece, mb in (("clean-50", unit, 50), ("clean", unit, size_mb),
                            ("dirty", dirty_unit, size_mb)):
        path = os.path.join(work, name + ".ac3")
        repeats = max(1, mb * 1000 * 1000 // len(piece))
        with open(path, "wb") as f:
            for _ in range(repeats):
                f.write(piece)
        streams[name] = path
    return streams


def timed(argv, output):
    if os.path.exists(output):
        os.remove(output)
    start = time.perf_counter()
    sh(*argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_rss_kib(argv, output):
    if os.path.exists(output):
        os.remove(output)
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size-mb", type=int, default=500)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work", default=os.path.join(ROOT, "build-release", "bench"))
    args = parser.parse_args()

    sorvex = build()
    os.makedirs(args.work, exist_ok=True)
    streams = make_streams(args.work, args.size_mb)
    out = os.path.join(args.work, "out.wav")
    commands = {
        "sorvex": lambda src: [sorvex, src, out],
        "cp": lambda src: ["cp", src, out],
        "dd": lambda src: ["dd", "if=" + src, "of=" + out, "bs=64K", "status=none"],
        "ffmpeg": lambda src: ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "ac3", "-i", src, "-c", "copy", out],
    }

    results = {}
    for stream in ("clean", "dirty"):
        src = streams[stream]
        warm(src)
        times = {name: [] for name in commands}
        for _ in range(args.runs):  # alternate, so that drift hits every command alike
            for name, command in commands.items():
                times[name].append(timed(command(src), out))
        results[stream] = {name: statistics.median(t) for name, t in times.items()}

    size = os.path.getsize(streams["clean"]) / 1e6
    print(f"streams: {size:.0f} MB of 5.1 448 kbit/s frames; dirty: 64 junk bytes before every frame")
    print(f"median wall time of {args.runs} alternating runs, page cache warm")
    for stream, medians in results.items():
        line = "  ".join(f"{name} {seconds:.3f} s" for name, seconds in medians.items())
        ratios = "  ".join(f"sorvex/{name} {medians['sorvex'] / medians[name]:.2f}"
                           for name in ("cp", "dd", "ffmpeg"))
        print(f"{stream:>6}: {line}")
        print(f"{'':>6}  {ratios}")
    for stream in ("clean-50", "clean"):
        mb = os.path.getsize(streams[stream]) / 1e6
        print(f"sorvex peak resident memory, {mb:.0f} MB input: "
              f"{peak_rss_kib([sorvex, streams[stream], out], out)} KiB")
    os.remove(out)


if __name__ == "__main__":
    sys.exit(main())
