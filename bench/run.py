#!/usr/bin/env python3
"""Benchmark: sorvex against cp (one read and one write of the same bytes),
cat, dd with 64 KiB blocks and ffmpeg's stream copy, on streams made of real
frames that ffmpeg encodes: clean AC-3 and E-AC-3, dirty (64 junk bytes before
every frame), and inputs built to slow the scan down. Rows: page cache warm
and cold, into /dev/null and a pipe, a pipe as input, over an existing WAV
file (against cp followed by an fdatasync of the copy), 200 files of 200 KB
one run each (the time per file: what a run costs to start), and the hostile
inputs against a clean stream of the same size.

Usage: python3 bench/run.py [--size-mb 500] [--runs 9] [--work DIR] [--baseline REV]
Needs cmake, a C++ compiler, ffmpeg and /usr/bin/time. Prints a Markdown
table of medians of alternating runs. With --baseline, sorvex as built from
that git revision runs beside today's in every row of its, alternating with
it, in the columns "before" and "sorvex/before".

What it does to be fair: every input is written first, then evicted from the
page cache and read back in (freshly written pages scan slowly and would
favour whatever runs last); each output is deleted before its run, but in the
row that replaces an existing one; commands of a row alternate, so that drift
hits each alike; the machine must be idle before and after (it waits a little,
then says so and goes on, or stops, as --busy says).
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SMALL_FILES = 200
SMALL_ROW = f"{SMALL_FILES} files of 200 KB, per file"


def sh(*argv, **kwargs):
    subprocess.run(argv, check=True, **kwargs)


def build(source=ROOT, build_dir=os.path.join(ROOT, "build-release")):
    sh("cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DSORVEX_TESTS=OFF",
       stdout=subprocess.DEVNULL)
    sh("cmake", "--build", build_dir, "-j", stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "sorvex")


def build_revision(revision, work):
    """sorvex as built from a git revision, in a checkout of its own under work."""
    source = os.path.join(work, "baseline-source")
    if os.path.exists(source):
        sh("git", "-C", ROOT, "worktree", "remove", "--force", source)
    sh("git", "-C", ROOT, "worktree", "add", "--detach", source, revision,
       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return build(source, os.path.join(work, "baseline-build"))
    finally:
        sh("git", "-C", ROOT, "worktree", "remove", "--force", source)


def cpu_busy(seconds=1.0):
    """The share of the processors' time spent busy over a while, from /proc/stat."""
    def sample():
        with open("/proc/stat") as f:
            fields = [int(x) for x in f.readline().split()[1:]]
        return fields[3] + fields[4], sum(fields)  # idle and iowait, total
    idle0, total0 = sample()
    time.sleep(seconds)
    idle1, total1 = sample()
    return 1.0 - (idle1 - idle0) / max(1, total1 - total0)


def wait_until_idle(what, stop_when_busy, limit=0.10, attempts=30):
    for _ in range(attempts):
        busy = cpu_busy()
        if busy < limit:
            return busy
    message = f"the machine is busy {what}: {busy:.0%} of the processors' time"
    if stop_when_busy:
        sys.exit(message)
    print(f"warning: {message}; the figures may be off", file=sys.stderr)
    return busy


def frames_of(path, codec_size):
    """The frames of an ffmpeg stream, split by their headers."""
    with open(path, "rb") as f:
        data = f.read()
    frames, at = [], 0
    while at + 6 <= len(data):
        size = codec_size(data, at)
        frames.append(data[at:at + size])
        at += size
    return frames


def ac3_size(data, at):
    rates = [48000, 44100, 32000]
    kbps = [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640]
    fscod, code = data[at + 4] >> 6, data[at + 4] & 0x3F
    words = kbps[code >> 1] * 96000 // rates[fscod]
    if kbps[code >> 1] * 96000 % rates[fscod] and code & 1:
        words += 1
    return 2 * words


def eac3_size(data, at):
    return 2 * (((data[at + 2] & 7) << 8 | data[at + 3]) + 1)


def write_repeated(path, piece, size, head=b""):
    with open(path, "wb") as f:
        f.write(head)
        block = piece * max(1, (8 << 20) // len(piece))
        written = len(head)
        while written + len(piece) <= size:
            chunk = block[:min(len(block), (size - written) // len(piece) * len(piece))]
            f.write(chunk)
            written += len(chunk)


def make_streams(work, size_mb):
    size = size_mb * 1000 * 1000
    seeds = {}
    for codec in ("ac3", "eac3"):
        seed = os.path.join(work, "ten." + codec)
        sh("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
           "sine=frequency=440:duration=10:sample_rate=48000", "-af",
           "aformat=channel_layouts=5.1", "-c:a", codec, "-b:a", "448k", seed)
        seeds[codec] = seed
    # One 32 kHz frame of 640 kbit/s, 3840 bytes, to stand before headers of
    # its own rate.
    seed32 = os.path.join(work, "one-32k.ac3")
    sh("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=1:sample_rate=32000", "-c:a", "ac3", "-b:a", "640k", seed32)
    with open(seeds["ac3"], "rb") as f:
        clean = f.read()
    with open(seeds["eac3"], "rb") as f:
        eac3 = f.read()
    frames = frames_of(seeds["ac3"], ac3_size)
    junk = bytes((0x5A + 13 * i) & 0xFF for i in range(64)).replace(b"\x0b", b"\x0a")
    pieces = {
        "clean": clean,
        "eac3": eac3,
        "dirty": b"".join(junk + frame for frame in frames),
        # A header that parses every 7 bytes, claiming 3840 (32 kHz, 640
        # kbit/s): never followed by another, its check words never hold.
        "headers": bytes([0x0B, 0x77, 0x5C, 0x31, 0xA5, 0x40, 0x40]),
        # A header that parses every 3 bytes: E-AC-3 of independent
        # substream 0 at 44.1 kHz claiming 3608 bytes, which ends where no
        # header starts, so that none is proven and each one's check words
        # are computed.
        "headers3": bytes([0x0B, 0x77, 0x87]),
        # Sync words every 2 and 4 bytes whose headers fail.
        "failing": bytes([0x0B, 0x77, 0x0B, 0x77, 0xFF, 0xFF]),
        "random": random.Random(7).randbytes(8 << 20),
        # No sync word at all.
        "junk": bytes((0x5A + 13 * i) & 0xFF for i in range(4096)).replace(b"\x0b", b"\x0a"),
    }
    streams = {}
    for name, piece in pieces.items():
        path = os.path.join(work, name + ".ac3")
        write_repeated(path, piece, size)
        streams[name] = path
    # Every byte 0x0B, with one frame first and one last.
    path = os.path.join(work, "sync-bytes.ac3")
    with open(path, "wb") as f:
        f.write(frames[0])
        block = b"\x0b" * (8 << 20)
        left = size - 2 * len(frames[0])
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= min(left, len(block))
        f.write(frames[0])
    streams["sync-bytes"] = path
    # A frame whose check words hold, then the 7-byte header of its own
    # rate over and over: each is accepted unless a frame inside it is
    # trusted, which takes every one's check words.
    path = os.path.join(work, "after-reference.ac3")
    write_repeated(path, pieces["headers"], size, head=frames_of(seed32, ac3_size)[0])
    streams["after-reference"] = path
    small = os.path.join(work, "clean-50.ac3")
    write_repeated(small, clean, 50 * 1000 * 1000)
    streams["clean-50"] = small
    # SMALL_FILES streams of 200 KB each, converted one run each: what a run
    # costs to start and end.
    files = os.path.join(work, "small")
    os.makedirs(files, exist_ok=True)
    for i in range(SMALL_FILES):
        with open(os.path.join(files, f"{i:03}.ac3"), "wb") as f:
            f.write(clean[:200 * 1000])
    streams["small"] = files
    return streams


def evict(path):
    """Drops the file's pages from the page cache, so that it is read from disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def read_back(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def remove_outputs(directory):
    for name in os.listdir(directory):
        if name.endswith(".wav"):
            os.remove(os.path.join(directory, name))


def timed(command, output, cold_input=None, existing=None, must_succeed=True):
    if os.path.isdir(output):
        remove_outputs(output)
    elif os.path.exists(output):
        os.remove(output)
    if existing:
        with open(output, "wb") as f:
            f.write(existing)
            f.flush()
            os.fsync(f.fileno())
    if cold_input:
        evict(cold_input)
    start = time.perf_counter()
    subprocess.run(command, shell=isinstance(command, str), check=must_succeed,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_rss_kib(argv, output):
    if os.path.exists(output):
        os.remove(output)
    # A refused input (no frame in it is trusted) still shows what the scan
    # holds, so the exit status is not checked.
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, check=False,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size-mb", type=int, default=500)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--work", default=os.path.join(ROOT, "build-release", "bench"))
    parser.add_argument("--busy", choices=("warn", "stop"), default="warn",
                        help="what to do when the machine is not idle")
    parser.add_argument("--baseline", metavar="REV",
                        help="a git revision whose sorvex runs beside today's")
    args = parser.parse_args()

    sorvex = build()
    os.makedirs(args.work, exist_ok=True)
    baseline = build_revision(args.baseline, args.work) if args.baseline else None
    streams = make_streams(args.work, args.size_mb)
    for path in streams.values():
        for each in ([os.path.join(path, name) for name in os.listdir(path)]
                     if os.path.isdir(path) else [path]):
            evict(each)
            read_back(each)
    out = os.path.join(args.work, "out.wav")
    idle_before = wait_until_idle("before the runs", args.busy == "stop")

    # sorvex's commands take the binary to run: today's, or the baseline's.
    def sorvex_into(binary, src, output=out):
        return [binary, src, output]

    file_commands = {
        "sorvex": sorvex_into,
        "cp": lambda src: ["cp", src, out],
        "cat": lambda src: f"cat '{src}' > '{out}'",
        "dd": lambda src: ["dd", "if=" + src, "of=" + out, "bs=64K", "status=none"],
        "ffmpeg": lambda src: ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "ac3", "-i", src,
                               "-c", "copy", out],
    }
    pick = lambda *names: {k: file_commands[k] for k in names}
    # name: (stream, {command: argv}, cold, existing output)
    rows = {
        "clean, warm": ("clean", file_commands, False, None),
        "E-AC-3, warm": ("eac3", pick("sorvex", "cp", "cat"), False, None),
        "dirty, warm": ("dirty", file_commands, False, None),
        "clean, cold": ("clean", pick("sorvex", "cp"), True, None),
        "dirty, cold": ("dirty", pick("sorvex", "cp"), True, None),
        # An earlier run's WAV file: sorvex replaces nothing else, and syncs
        # the new file's data before it takes the name; cp rewrites the old
        # file in place and then syncs its data.
        "clean, over an existing WAV (cp: then fdatasync)": ("clean", {
            "sorvex": sorvex_into,
            "cp": lambda src: f"cp '{src}' '{out}' && sync --data '{out}'",
        }, False, b"RIFF\x04\x00\x00\x00WAVE"),
        "clean, into /dev/null": ("clean", {
            "sorvex": lambda binary, src: sorvex_into(binary, src, "/dev/null"),
            "cat": lambda src: f"cat '{src}' > /dev/null",
        }, False, None),
        "dirty, into /dev/null": ("dirty", {
            "sorvex": lambda binary, src: sorvex_into(binary, src, "/dev/null"),
            "cat": lambda src: f"cat '{src}' > /dev/null",
        }, False, None),
        "clean, into a pipe": ("clean", {
            "sorvex": lambda binary, src:
                f"'{binary}' '{src}' /dev/stdout 2>/dev/null | cat > /dev/null",
            "cat": lambda src: f"cat '{src}' | cat > /dev/null",
        }, False, None),
        "clean, a pipe as input": ("clean", {
            "sorvex": lambda binary, src: f"cat '{src}' | '{binary}' /dev/stdin '{out}'",
            "cat": lambda src: f"cat '{src}' | cat > '{out}'",
        }, False, None),
        # Each file a run of its own, into a new file; the time is per file.
        SMALL_ROW: ("small", {
            "sorvex": lambda binary, src:
                f"for f in '{src}'/*.ac3; do '{binary}' \"$f\" \"$f.wav\" || exit; done > /dev/null",
            "cp": lambda src: f"for f in '{src}'/*.ac3; do cp \"$f\" \"$f.wav\" || exit; done",
        }, False, None),
    }
    # Hostile inputs, each against the clean stream of the same size; sorvex
    # refuses the ones that hold no stream, which takes its time all the same.
    hostile = {"every byte 0x0B, a frame first and last": "sync-bytes",
               "0B 77 0B 77 FF FF repeated": "failing",
               "a header every 7 bytes, none trusted": "headers",
               "a header every 3 bytes, none proven": "headers3",
               "random bytes": "random",
               "junk without a sync word": "junk",
               "a 32 kHz frame, then a header of its rate every 7 bytes": "after-reference"}
    for name, stream in hostile.items():
        rows[name] = (stream, {"sorvex": sorvex_into,
                               "clean": lambda src: sorvex_into(sorvex, streams["clean"])}, False,
                      None)

    results = {}
    for row, (stream, row_commands, cold, existing) in rows.items():
        # The directory of small files is the output of its row's commands.
        output = streams[stream] if stream == "small" else out
        src = streams[stream]
        # Today's sorvex, and the baseline's beside it.
        commands = dict(row_commands)
        run_sorvex = commands.pop("sorvex")
        commands = {"sorvex": lambda src, run=run_sorvex: run(sorvex, src), **commands}
        if baseline:
            commands["before"] = lambda src, run=run_sorvex: run(baseline, src)
        times = {name: [] for name in commands}
        for _ in range(args.runs):  # alternate, so that drift hits every command alike
            for name, command in commands.items():
                times[name].append(timed(command(src), output, src if cold else None, existing,
                                         must_succeed=row not in hostile))
        per = SMALL_FILES if stream == "small" else 1
        results[row] = {name: statistics.median(t) / per for name, t in times.items()}
    remove_outputs(streams["small"])
    if os.path.exists(out):
        os.remove(out)
    idle_after = wait_until_idle("after the runs", args.busy == "stop")

    size = os.path.getsize(streams["clean"]) / 1e6
    print(f"{size:.0f} MB of 5.1 448 kbit/s frames; dirty: 64 junk bytes before every frame; "
          f"median of {args.runs} alternating runs; processors busy {idle_before:.0%} before "
          f"and {idle_after:.0%} after")
    print()
    before = ["before"] if baseline else []
    columns = ["sorvex"] + before + ["cp", "cat", "dd", "ffmpeg"]
    ratios = [("sorvex", b) for b in before + ["cp", "cat", "clean"]]
    if baseline:
        print(f"before: sorvex as built from {args.baseline}")
        print()
    print("| Row | " + " | ".join(columns) + " | " +
          " | ".join(f"{a}/{b}" for a, b in ratios) + " |")
    print("|---|" + "---|" * (len(columns) + len(ratios)))
    for row, medians in results.items():
        cell = (lambda name: f"{medians[name] * 1000:.2f} ms" if name in medians else "") \
            if row == SMALL_ROW else \
            (lambda name: f"{medians[name]:.3f} s" if name in medians else "")
        ratio = lambda a, b: f"{medians[a] / medians[b]:.2f}" if a in medians and b in medians else ""
        print(f"| {row} | " + " | ".join(cell(c) for c in columns) + " | " +
              " | ".join(ratio(a, b) for a, b in ratios) + " |")
    print()
    for stream in ("clean-50", "clean", "dirty", "headers", "headers3"):
        mb = os.path.getsize(streams[stream]) / 1e6
        figures = [f"{peak_rss_kib([sorvex, streams[stream], out], out)} KiB"]
        if baseline:
            figures.append(f"before {peak_rss_kib([baseline, streams[stream], out], out)} KiB")
        print(f"sorvex peak resident memory, {stream.split('-')[0]} {mb:.0f} MB: "
              + ", ".join(figures))
    if os.path.exists(out):
        os.remove(out)


if __name__ == "__main__":
    sys.exit(main())
