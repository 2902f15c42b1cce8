/*
 * Keeps running totals frame by frame, so that bitrate, frame size and report values can be worked
 * out without going over the input again. Accepted frames feed the samples, bytes and bitrates;
 * rejected ones whose check words hold are tallied per stream. The totals of one walk can also
 * seed the walk of another stream.
 */
#include "convert/StreamStatistics.h"

#include <algorithm>
#include <limits>

namespace sorvex {

namespace {

void add(std::vector<std::pair<StreamKey, std::uint32_t>>& counts, const StreamKey& key,
         std::uint32_t count)
{
    const auto found = std::find_if(counts.begin(), counts.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found != counts.end()) {
        found->second += count;
    } else {
        counts.emplace_back(key, count);
    }
}

} // namespace

void StreamStatistics::count(const WalkedFrame& frame)
{
    frames += frame.frames;
    if (!frame.accepted) {
        if (frame.checked) {
            add(checkedFrames, StreamKey::of(frame.header), 1);
        }
        return;
    }
    const Ac3FrameHeader& header = frame.header;
    if (accepted == 0) {
        firstSize = header.frameSize;
    }
    ++accepted;
    samples += header.timelineSamples();
    bytes += frame.span;
    // The empty test matters for a first bitrate of 0: it equals the initial lastBitrate and would
    // otherwise never enter the set.
    if (header.bitrate != lastBitrate || bitrates.empty()) {
        bitrates.insert(header.bitrate); // a set, but frames mostly repeat the last bitrate
        lastBitrate = header.bitrate;
    }
    bitrateSum += header.bitrate;
    sizesDiffer = sizesDiffer || header.frameSize != firstSize;
}

// Samples, bytes and bitrates start at zero, as no frame so far is of the new stream. Call this
// before counting the frame that starts it, which the new walk counts itself.
StreamStatistics StreamStatistics::before(const StreamKey& stream) const
{
    StreamStatistics earlier;
    earlier.frames = frames;
    earlier.checkedFrames = checkedFrames;
    if (accepted != 0) {
        add(earlier.checkedFrames, stream, accepted);
    }
    return earlier;
}

std::uint32_t StreamStatistics::framesLeftOut(const StreamKey& key) const
{
    std::uint32_t leftOut = 0;
    for (const auto& [stream, count] : checkedFrames) {
        if (stream != key) {
            leftOut += count;
        }
    }
    return leftOut;
}

bool StreamStatistics::constantFrameSize(const Ac3FrameHeader& reference) const
{
    if (reference.kind == Ac3FrameHeader::Kind::Eac3) {
        return !sizesDiffer;
    }
    return bitrates.size() == 1;
}

std::uint32_t StreamStatistics::averageBitrate(const Ac3FrameHeader& reference) const
{
    // For example, 100 frames of 768 bytes and 1536 samples at 48000 Hz give 76800 * 8 * 48000 /
    // 153600 = 192000 bit/s.
    if (reference.kind == Ac3FrameHeader::Kind::Eac3) {
        // Substreams share the duration of substream 0: the mean is the bits
        // over the time its samples cover.
        const std::uint64_t bits = samples == 0 ? 0 : bytes * 8 * reference.sampleRate / samples;
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(bits, std::numeric_limits<std::uint32_t>::max()));
    }
    if (bitrates.size() == 1) {
        return std::uint32_t{*bitrates.begin()} * 1000;
    }
    if (accepted == 0) {
        return 0;
    }
    // One frame at 192 and one at 256 kbit/s give 448 * 1000 / 2 = 224000 bit/s.
    return static_cast<std::uint32_t>(bitrateSum * 1000 / accepted);
}

} // namespace sorvex
