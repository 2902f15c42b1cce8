#!/usr/bin/env bash
# Feeds sorvex's AC-3 and E-AC-3 WAV files to the readers a user would try and
# prints what each made of them; then an RF64 file (a stream past 2^32
# samples, 358 MB, written and removed in a temporary directory). The
# README's readers table comes from this.
# Usage: bash doc/measure-readers.sh [path/to/sorvex]
# Needs ffmpeg, mpv, mediainfo, VLC (cvlc), gst-launch-1.0, mkvmerge, SoX and
# python3; a reader that is missing is said to be. VLC will not run as root,
# so as root it runs as nobody through setpriv.
set -uo pipefail
sorvex=$(realpath "${1:-build/sorvex}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 777 "$work" # VLC writes its output as nobody
cd "$work"

asUser() {
    if [ "$(id -u)" = 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work" "$@"
    else
        "$@"
    fi
}
vlc() {
    asUser cvlc -q -I dummy --no-video --aout afile --audiofile-file="$work/$2" \
        --audiofile-format=float32 "$work/$1" vlc://quit >/dev/null 2>&1
}
same() { cmp -s "$1" "$2" && echo "same PCM as the raw stream" || echo "PCM DIFFERS"; }
have() { command -v "$1" >/dev/null || { echo "$1: not installed"; false; }; }
sox_reads() { echo "SoX $(sox --version | awk '{print $NF}'): $(sox "$1" -t f32 /dev/null 2>&1 | head -1)"; }
python_reads() {
    python3 -c 'import sys, wave
try:
    print(wave.open(sys.argv[1]).getparams())
except Exception as e:
    print(type(e).__name__ + ":", e)' "$1" | sed "s/^/Python $(python3 -V | cut -d' ' -f2) wave: /"
}

for codec in ac3 eac3; do
    ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=3:sample_rate=48000 \
        -af aformat=channel_layouts=5.1 -c:a "$codec" -b:a 448k "in.$codec"
    "$sorvex" "in.$codec" "$codec.wav" >/dev/null || { echo "sorvex failed on $codec"; exit 1; }
    echo "== $codec"
    ffmpeg -v error -y -i "in.$codec" -f f32le ff-raw.pcm
    ffmpeg -v error -y -i "$codec.wav" -f f32le ff-wav.pcm
    echo "ffmpeg $(ffmpeg -version | head -1 | cut -d' ' -f3): $(same ff-raw.pcm ff-wav.pcm)," \
        "ffprobe: $(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels \
            -of csv=p=0 "$codec.wav")"
    for f in "in.$codec" "$codec.wav"; do
        mpv --no-config --really-quiet --ao=pcm --ao-pcm-file="mpv-$f.pcm" --ao-pcm-waveheader=no \
            --audio-format=float "$f"
    done
    echo "mpv $(mpv --version | head -1 | cut -d' ' -f2): $(same "mpv-in.$codec.pcm" "mpv-$codec.wav.pcm")"
    if have cvlc; then
        vlc "in.$codec" vlc-raw.pcm
        vlc "$codec.wav" vlc-wav.pcm
        echo "VLC $(asUser cvlc --version 2>/dev/null | head -1 | cut -d' ' -f3): $(same vlc-raw.pcm vlc-wav.pcm)"
    fi
    echo "mediainfo $(mediainfo --version | tail -1 | cut -d' ' -f3):" \
        "$(mediainfo --Inform='Audio;%Format%, %Channel(s)% channels, %SamplingRate% Hz, %Duration% ms, codec ID %CodecID%' "$codec.wav")"
    if have gst-launch-1.0; then
        gst=$(gst-launch-1.0 -q filesrc location="$codec.wav" ! decodebin ! audioconvert ! fakesink 2>&1)
        status=$?
        echo "GStreamer $(gst-launch-1.0 --version | sed -n 2p | cut -d' ' -f2): exit $status," \
            "$(grep -o 'No caps found[^.]*' <<<"$gst" | head -1)"
    fi
    if have mkvmerge; then
        mkvmerge -q -o "$codec.mka" "$codec.wav"
        status=$?
        tracks=$(mkvmerge -J "$codec.mka" | grep -c '"codec":')
        echo "mkvmerge $(mkvmerge --version | cut -d' ' -f2): exit $status, $tracks track(s) written"
    fi
    have sox && sox_reads "$codec.wav"
    python_reads "$codec.wav"
    ffmpeg -v error -y -i "$codec.wav" -c copy ffmpeg.mka
    ffmpeg -v error -y -i ffmpeg.mka -c copy -f "$codec" "back.$codec"
    cmp -s "back.$codec" "in.$codec" && echo "ffmpeg -c copy to Matroska: the stream byte for byte"
done

# RF64: 87382 times a second of mono at 32 kbit/s (32 frames of 128 bytes) is
# 2796224 frames, 4295000064 samples: 89479.168 s. The same stream but for
# its last 22 frames fits the 32-bit fields, a RIFF file to hold beside it.
echo "== RF64"
ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1:sample_rate=48000 -ac 1 \
    -c:a ac3 -b:a 32k second.ac3
cp second.ac3 long.ac3
for i in $(seq 17); do cat long.ac3 long.ac3 > twice.ac3 && mv twice.ac3 long.ac3; done
truncate -s $((87382 * 32 * 128)) long.ac3
head -c $((2796202 * 128)) long.ac3 > riff.ac3
"$sorvex" long.ac3 long.wav >/dev/null && "$sorvex" riff.ac3 riff.wav >/dev/null || exit 1
rm long.ac3 riff.ac3
echo "header: $(head -c 4 long.wav), ds64 at 12: $(dd if=long.wav bs=1 skip=12 count=4 2>/dev/null)"
echo "ffprobe: $(ffprobe -v error -show_entries stream=codec_name,channels,duration_ts,duration \
    -of csv=p=0 long.wav)"
echo "mediainfo: $(mediainfo --Inform='Audio;%Format%, %Channel(s)% channel, %SamplingRate% Hz, %Duration% ms' long.wav)"
mpv --no-config --really-quiet --ao=pcm --ao-pcm-file=mpv-end.pcm --ao-pcm-waveheader=no \
    --audio-format=float --start=89478 long.wav
ffmpeg -v error -y -ss 89478 -i long.wav -f f32le ff-end.pcm
echo "mpv $(mpv --version | head -1 | cut -d' ' -f2): duration" \
    "$(mpv --no-config --msg-level=all=no,term-msg=info --ao=null --length=0.1 \
        --term-playing-msg='${=duration}' long.wav)," \
    "the last 1.168 s: $(stat -c %s mpv-end.pcm) bytes of float," \
    "$(cmp -s mpv-end.pcm ff-end.pcm && echo "as ffmpeg decodes them" || echo "NOT as ffmpeg decodes them")"
if have cvlc; then
    for f in long riff; do
        asUser cvlc -q -I dummy --no-video --stop-time=2 --aout afile \
            --audiofile-file="$work/vlc-$f.pcm" --audiofile-format=float32 "$work/$f.wav" \
            vlc://quit >/dev/null 2>&1
    done
    echo "VLC, its first 2 s: $(cmp -s vlc-long.pcm vlc-riff.pcm && echo "the same PCM as from the RIFF file of the stream" || echo "PCM DIFFERS from the RIFF file's")"
fi
have sox && sox_reads long.wav
python_reads long.wav
