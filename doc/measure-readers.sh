#!/usr/bin/env bash
# Feeds sorvex's AC-3 and E-AC-3 WAV files to the readers a user would try and
# prints what each made of them; the README's readers table comes from this.
# Usage: bash doc/measure-readers.sh [path/to/sorvex]
# Needs ffmpeg, mpv, mediainfo, VLC (cvlc), gst-launch-1.0 and mkvmerge; VLC
# will not run as root, so as root it runs as nobody through setpriv.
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
    vlc "in.$codec" vlc-raw.pcm
    vlc "$codec.wav" vlc-wav.pcm
    echo "VLC $(asUser cvlc --version 2>/dev/null | head -1 | cut -d' ' -f3): $(same vlc-raw.pcm vlc-wav.pcm)"
    echo "mediainfo $(mediainfo --version | tail -1 | cut -d' ' -f3):" \
        "$(mediainfo --Inform='Audio;%Format%, %Channel(s)% channels, %SamplingRate% Hz, %Duration% ms, codec ID %CodecID%' "$codec.wav")"
    gst=$(gst-launch-1.0 -q filesrc location="$codec.wav" ! decodebin ! audioconvert ! fakesink 2>&1)
    status=$?
    echo "GStreamer $(gst-launch-1.0 --version | sed -n 2p | cut -d' ' -f2): exit $status," \
        "$(grep -o 'No caps found[^.]*' <<<"$gst" | head -1)"
    mkvmerge -q -o "$codec.mka" "$codec.wav"
    status=$?
    tracks=$(mkvmerge -J "$codec.mka" | grep -c '"codec":')
    echo "mkvmerge $(mkvmerge --version | cut -d' ' -f2): exit $status, $tracks track(s) written"
    ffmpeg -v error -y -i "$codec.wav" -c copy ffmpeg.mka
    ffmpeg -v error -y -i ffmpeg.mka -c copy -f "$codec" "back.$codec"
    cmp -s "back.$codec" "in.$codec" && echo "ffmpeg -c copy to Matroska: the stream byte for byte"
done
