#!/usr/bin/env python3
"""Benchmark: sorvex against cp (one read and one write of the same bytes),
cat, dd with 64 KiB blocks (the same through user space, where cp may copy
inside the kernel) and ffmpeg's stream copy, on streams made of real AC-3
frames: clean, dirty (64 junk bytes before every frame), with the page cache
warm and cold (the input evicted before every run), and into a pipe.

Usage: python3 bench/run.py [--size-mb 500] [--runs 9] [--work DIR]
Needs cmake, a C++ compiler, ffmpeg and /usr/bin/time. Prints a Markdown
table: medians of alternating runs, each output deleted before its run.
"""
import argparse
import os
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
    for name, piece, mb in (("clean-50", unit, 50), ("dirty-50", dirty_unit, 50),
                            ("clean", unit, size_mb), ("dirty", dirty_unit, size_mb)):
        path = os.path.join(work, name + ".ac3")
        repeats = max(1, mb * 1000 * 1000 // len(piece))
        with open(path, "wb") as f:
            for _ in range(repeats):
                f.write(piece)
        streams[name] = path
    return streams


def evict(path):
    """Drops the file's pages from the page cache, so that it is read from disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def timed(command, output, cold_input=None):
    if output and os.path.exists(output):
        os.remove(output)
    if cold_input:
        evict(cold_input)
    start = time.perf_counter()
    subprocess.run(command, shell=isinstance(command, str), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_rss_kib(argv, output):
    if os.path.exists(output):
        os.remove(output)
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size-mb", type=int, default=500)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--work", default=os.path.join(ROOT, "build-release", "bench"))
    args = parser.parse_args()

    sorvex = build()
    os.makedirs(args.work, exist_ok=True)
    streams = make_streams(args.work, args.size_mb)
    out = os.path.join(args.work, "out.wav")
    file_commands = {
        "sorvex": lambda src: [sorvex, src, out],
        "cp": lambda src: ["cp", src, out],
        "cat": lambda src: f"cat '{src}' > '{out}'",
        "dd": lambda src: ["dd", "if=" + src, "of=" + out, "bs=64K", "status=none"],
        "ffmpeg": lambda src: ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "ac3", "-i", src,
                               "-c", "copy", out],
    }
    # name: (stream, {command: argv}, cold)
    rows = {
        "clean, warm": ("clean", file_commands, False),
        "dirty, warm": ("dirty", file_commands, False),
        "clean, cold": ("clean", {k: file_commands[k] for k in ("sorvex", "cp")}, True),
        "dirty, cold": ("dirty", {k: file_commands[k] for k in ("sorvex", "cp")}, True),
        "clean, into a pipe": ("clean", {
            "sorvex": lambda src: f"'{sorvex}' '{src}' /dev/stdout 2>/dev/null | cat > /dev/null",
            "cat": lambda src: f"cat '{src}' | cat > /dev/null",
        }, False),
    }

    results = {}
    for row, (stream, commands, cold) in rows.items():
        src = streams[stream]
        if not cold:
            warm(src)
        times = {name: [] for name in commands}
        for _ in range(args.runs):  # alternate, so that drift hits every command alike
            for name, command in commands.items():
                times[name].append(timed(command(src), out, src if cold else None))
        results[row] = {name: statistics.median(t) for name, t in times.items()}
    if os.path.exists(out):
        os.remove(out)

    size = os.path.getsize(streams["clean"]) / 1e6
    print(f"{size:.0f} MB of 5.1 448 kbit/s AC-3 frames; dirty: 64 junk bytes before every frame; "
          f"median of {args.runs} alternating runs")
    print()
    print("| Stream | sorvex | cp | cat | dd | ffmpeg | sorvex/cp | sorvex/cat | ffmpeg/sorvex |")
    print("|---|---|---|---|---|---|---|---|---|")
    for row, medians in results.items():
        cell = lambda name: f"{medians[name]:.3f} s" if name in medians else ""
        ratio = lambda a, b: f"{medians[a] / medians[b]:.2f}" if a in medians and b in medians else ""
        print(f"| {row} | {cell('sorvex')} | {cell('cp')} | {cell('cat')} | {cell('dd')} | "
              f"{cell('ffmpeg')} | {ratio('sorvex', 'cp')} | {ratio('sorvex', 'cat')} | "
              f"{ratio('ffmpeg', 'sorvex')} |")
    print()
    for stream in ("clean-50", "clean", "dirty-50", "dirty"):
        mb = os.path.getsize(streams[stream]) / 1e6
        print(f"sorvex peak resident memory, {stream.split('-')[0]} {mb:.0f} MB: "
              f"{peak_rss_kib([sorvex, streams[stream], out], out)} KiB")
    os.remove(out)


if __name__ == "__main__":
    sys.exit(main())
