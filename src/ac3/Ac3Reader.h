#pragma once

#include "ac3/Ac3FrameHeader.h"
#include "ac3/VbrHeaderProbe.h"
#include "io/InputView.h"
#include "io/StdioFile.h"

#include <cstdint>
#include <set>
#include <string>

namespace sorvex {

// An AC-3 elementary stream opened for reading, walked frame by frame
// through a view of its bytes; positions are file positions.
//
// findSync() stops at the next frame start; skipFrame() and
// readFramePayload() move the search past what they covered, so that the
// next frame is searched from there. The first accepted frame becomes the
// reference; later frames are accepted when they share its kind and sample
// rate.
class Ac3Reader : public StdioFile {
public:
    // bufferSize: the bytes read at once where the input cannot be mapped.
    Ac3Reader(const std::string& name, int mode,
              std::uint32_t bufferSize = InputView::DefaultBufferSize);
    ~Ac3Reader() override = default;

    // Measures the input and starts the search at offset 0, so that a second
    // pass finds exactly the frames of the first. Always true; throws the
    // stream's message when the input cannot be positioned.
    bool rewind();
    // Moves to the next sync word that has the five bytes of a frame's
    // synchronization information after its start; false at the end of the
    // input. Resumes one byte past the last frame start it found, unless a
    // skip moved the search on.
    bool findSync();
    // The header at the frame start, searching on past invalid ones; invalid
    // only when the end of the input cut that search short.
    const Ac3FrameHeader& currentHeader();
    // Counts the current frame in the statistics when it belongs to them.
    bool acceptFrame();
    bool matchesReference() const;
    // Moves the search to the end of the frame; returns the bytes the frame
    // spans in the file, fewer than its size when the file ends inside it.
    std::int32_t skipFrame();
    // Reads the frame's bytes after its synchronization information, at most
    // capacity, moves the search past them and returns how many arrived.
    std::uint32_t readFramePayload(std::uint8_t* buffer, std::uint32_t capacity);
    // The average bitrate in bit/s. AC-3: the constant bitrate, or the mean
    // of the accepted frames' bitrates, since every frame lasts 1536
    // samples. E-AC-3 (whose frames carry no bitrate): the bits of the
    // accepted frames over the time of the samples, at most 2^32 - 1.
    void computeAverageBitrate(std::uint64_t totalValidFrameSize, std::uint64_t sampleCount);

    // Where the current frame starts.
    std::uint64_t frameStart() const { return start; }
    // The input's length as the last rewind measured it.
    std::uint64_t inputLength() const { return bytes.length(); }
    // True when the input could not be read as far as its length.
    bool readFailed() const { return bytes.failed(); }
    // The input's bytes by position, for copying frames out of it.
    InputView& view() { return bytes; }

    const Ac3FrameHeader& referenceHeader() const { return reference; }
    // The distinct bitrates of the accepted frames; E-AC-3 frames have 0.
    const std::set<std::uint16_t>& bitrateSet() const { return bitrates; }
    // True when an accepted frame declares another size than the reference.
    bool frameSizesDiffer() const { return sizesDiffer; }
    std::uint32_t averageBitrate() const { return average; }
    std::uint32_t acceptedFrames() const { return accepted; }
    std::uint64_t bitrateSum() const { return sum; }

private:
    InputView bytes;
    Ac3FrameHeader current;
    Ac3FrameHeader reference;
    VbrHeaderProbe vbrProbe;
    Ac3FrameHeader::Window window{}; // the first bytes of the frame at start
    std::uint32_t windowFill = 0;
    std::uint64_t start = 0;
    std::uint64_t searchFrom = 0;
    bool firstFrame = true;
    bool sizesDiffer = false;
    std::set<std::uint16_t> bitrates; // kbit/s of the accepted frames, each once
    std::uint32_t average = 0;        // bit/s
    std::uint32_t accepted = 0;
    std::uint64_t sum = 0; // kbit/s
};

} // namespace sorvex
