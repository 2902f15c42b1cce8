#pragma once

#include "ac3/Ac3FrameHeader.h"
#include "ac3/StreamRule.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace sorvex {

// What a walk that decides a stream counts of the frames it meets: all of
// them, the samples, bytes and bitrates of those it accepts, and the frames
// of other streams it leaves out.
class StreamStatistics {
public:
    void count(const WalkedFrame& frame);
    // What a walk of another stream, which went the way of the walk counted
    // here up to its stream's first frame, counts of the frames before it:
    // every one met; as frames of other streams left out, those whose check
    // words hold and the frames this one accepted, which are of stream.
    StreamStatistics before(const StreamKey& stream) const;

    // Every frame met, accepted or not.
    std::uint32_t frameCount() const { return frames; }
    std::uint32_t acceptedFrames() const { return accepted; }
    std::uint64_t sampleCount() const { return samples; }
    std::uint64_t totalValidFrameSize() const { return bytes; }
    // The frames of other streams than key whose check words hold: frames
    // left out of the stream of key.
    std::uint32_t framesLeftOut(const StreamKey& key) const;
    // The distinct bitrates of the accepted frames; E-AC-3 frames have 0.
    const std::set<std::uint16_t>& bitrateSet() const { return bitrates; }
    // Whether every accepted frame shares the size of the reference: for
    // AC-3 when they share one bitrate (at 44.1 kHz the frames of one
    // bitrate alternate in size by two bytes, and still count as one), for
    // E-AC-3 when every frame declares the reference's size.
    bool constantFrameSize(const Ac3FrameHeader& reference) const;
    // The average bitrate in bit/s. AC-3: the constant bitrate, or the mean
    // of the accepted frames' bitrates, since every frame lasts 1536
    // samples. E-AC-3 (whose frames carry no bitrate): the bits of the
    // accepted frames over the time of the samples, at most 2^32 - 1.
    std::uint32_t averageBitrate(const Ac3FrameHeader& reference) const;

private:
    std::uint32_t frames = 0;
    std::uint32_t accepted = 0;
    std::uint64_t samples = 0;
    std::uint64_t bytes = 0;
    std::set<std::uint16_t> bitrates; // kbit/s of the accepted frames, each once
    std::uint16_t lastBitrate = 0;    // of the last accepted frame
    std::uint64_t bitrateSum = 0;     // kbit/s
    std::uint16_t firstSize = 0;      // of the first accepted frame, the reference
    bool sizesDiffer = false;
    // Of the frames not accepted whose check words hold, how many of each
    // stream; an input holds few kinds and rates.
    std::vector<std::pair<StreamKey, std::uint32_t>> checkedFrames;
};

} // namespace sorvex
