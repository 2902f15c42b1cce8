#pragma once

#include "ac3/Ac3Reader.h"

#include <cstdint>

// The one way over the frames of an input, for both passes alike.
namespace sorvex {

enum class WalkMode {
    // Decides which frames belong to the stream: the reader takes its
    // reference and counts what it accepts.
    Decide,
    // Meets again, from a rewound reader, the frames a deciding walk
    // accepted, and changes nothing.
    Repeat,
};

// A frame as the walk meets it: where it starts, whether it belongs to the
// stream, and, when it does, how many of its bytes the input holds. A frame
// that does not belong stands also for the frames the reader passed over
// after it, which belong no more than it does.
struct WalkedFrame {
    const Ac3FrameHeader& header;
    std::uint64_t start;
    std::uint32_t span;
    bool accepted;
    std::uint32_t frames;
};

// Every frame of the input in order from a rewound reader, one window of
// its bytes after another: the frames of a window are visited while the
// window holds them, then windowDone() is told, and only then does the
// window move on. The walk stops early when visit or windowDone returns
// false.
template <typename Visit, typename WindowDone>
void walkFrames(Ac3Reader& reader, WalkMode mode, Visit&& visit, WindowDone&& windowDone)
{
    for (;;) {
        while (reader.findFrame()) {
            const Ac3FrameHeader& header = reader.currentHeader();
            const bool accepted =
                mode == WalkMode::Decide ? reader.acceptFrame() : reader.matchesReference();
            const std::uint64_t start = reader.frameStart();
            std::uint32_t span = 0;
            std::uint32_t frames = 1;
            if (accepted) {
                span = static_cast<std::uint32_t>(reader.skipFrame());
            } else {
                frames = reader.skipRejectedFrames();
            }
            if (!visit(WalkedFrame{header, start, span, accepted, frames})) {
                return;
            }
        }
        if (!reader.atWindowEdge() || !windowDone()) {
            return;
        }
        reader.readOn();
    }
}

struct StreamTotals {
    std::uint32_t frameCount = 0; // every frame met, accepted or not
    std::uint64_t sampleCount = 0;
    std::uint64_t totalValidFrameSize = 0;
};

// The deciding walk over a rewound reader: the totals of the accepted
// frames, each also handed to accepted while the window holds it, and
// windowDone told before the window moves on; then the reader's average
// bitrate.
template <typename Accepted, typename WindowDone>
StreamTotals decideStream(Ac3Reader& reader, Accepted&& accepted, WindowDone&& windowDone)
{
    StreamTotals totals;
    walkFrames(
        reader, WalkMode::Decide,
        [&](const WalkedFrame& frame) {
            totals.frameCount += frame.frames;
            if (frame.accepted) {
                totals.sampleCount += frame.header.timelineSamples();
                totals.totalValidFrameSize += frame.span;
                accepted(frame);
            }
            return true;
        },
        windowDone);
    reader.computeAverageBitrate(totals.totalValidFrameSize, totals.sampleCount);
    return totals;
}

} // namespace sorvex
