#pragma once

#include "ac3/Ac3FrameHeader.h"
#include "ac3/VbrHeaderProbe.h"
#include "io/StdioFile.h"

#include <cstdint>
#include <set>
#include <string>

namespace sorvex {

// An AC-3 elementary stream opened for reading, walked frame by frame.
//
// When findSync() returns true the position is five bytes past the start of
// the frame whose sync information the window holds; skipFrame() and
// readFramePayload() leave it at the next frame's start or at the end of the
// file. The first accepted frame becomes the reference; later frames are
// accepted when they share its sample rate.
class Ac3Reader final : public StdioFile {
public:
    Ac3Reader(const std::string& name, int mode);
    ~Ac3Reader() override = default;

    // Back to offset 0 with an empty window, so that a second pass finds
    // exactly the frames of the first. Always true.
    bool rewind();
    // Slides the window one byte at a time up to the next sync word; false at
    // the end of the input.
    bool findSync();
    // The header at the window, searching on past invalid ones; invalid only
    // when the end of the input cut that search short.
    const Ac3FrameHeader& currentHeader();
    // Counts the current frame in the statistics when it belongs to them.
    bool acceptFrame();
    bool matchesReference() const;
    // Moves to the next frame's start; returns the bytes the frame spans in
    // the file, fewer than its size when the file ends inside it.
    std::int32_t skipFrame();
    // Reads the frame's bytes after its sync information, at most capacity,
    // and returns how many arrived.
    std::uint32_t readFramePayload(std::uint8_t* buffer, std::uint32_t capacity);
    void computeAverageBitrate();

    const Ac3FrameHeader& referenceHeader() const { return reference; }
    const std::set<std::uint16_t>& bitrateSet() const { return bitrates; }
    std::uint32_t averageBitrate() const { return average; }
    std::uint32_t acceptedFrames() const { return accepted; }
    std::uint64_t bitrateSum() const { return sum; }

private:
    void clearWindow();
    void captureReference();

    Ac3FrameHeader current;
    Ac3FrameHeader reference;
    VbrHeaderProbe vbrProbe;
    Ac3FrameHeader::SyncInfo window{};
    bool firstFrame = true;
    std::set<std::uint16_t> bitrates; // kbit/s of the accepted frames, each once
    std::uint32_t average = 0;        // bit/s
    std::uint32_t accepted = 0;
    std::uint64_t sum = 0; // kbit/s
};

} // namespace sorvex
