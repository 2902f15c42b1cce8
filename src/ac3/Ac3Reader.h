#pragma once

#include "ac3/Ac3FrameHeader.h"
#include "ac3/FrameCheck.h"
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
// next frame is searched from there.
//
// A frame is trusted when its check words hold or a valid header starts
// exactly where it ends; a false sync word in other bytes is neither. The
// reference is the first trusted frame that stands for the stream's time
// (AC-3, or E-AC-3 of independent substream 0); frames before it are not
// accepted, and from it on frames are accepted when they share its kind and
// sample rate, trusted or not (a decoder conceals a damaged frame).
class Ac3Reader : public StdioFile {
public:
    // bufferSize: the bytes read at once where the input cannot be mapped.
    Ac3Reader(const std::string& name, int mode,
              std::uint32_t bufferSize = InputView::DefaultBufferSize);
    ~Ac3Reader() override = default;

    // Measures the input and starts the search at offset 0, so that a second
    // pass finds exactly the frames of the first. Always true; throws the
    // byte stream's message when the input cannot be positioned, unless it
    // may be read once.
    bool rewind(InputView::Unpositioned unpositioned = InputView::Unpositioned::Refused);
    // Moves to the next sync word that has the five bytes of a frame's
    // synchronization information after its start; false at the end of the
    // input. Resumes one byte past the last frame start it found, unless a
    // skip moved the search on.
    bool findSync();
    // The header at the frame start, searching on past invalid ones; invalid
    // only when the end of the input cut that search short.
    const Ac3FrameHeader& currentHeader();
    // Counts the current frame in the statistics when it belongs to them;
    // the first one to be accepted becomes the reference.
    bool acceptFrame();
    // Whether the current frame is one the first pass accepted: at or after
    // the reference, of its kind and sample rate.
    bool matchesReference() const;
    // Moves the search to the end of the frame; returns the bytes the frame
    // spans in the file, fewer than its size when the file ends inside it.
    std::int32_t skipFrame();
    // Moves the search past a frame that is not accepted: to its end when
    // it is trusted, else one byte past its start, since a frame nothing
    // vouches for says nothing about where the next one begins; and then
    // past the frames after it that are neither accepted nor trusted.
    // Returns how many frames it moved past, the current one included.
    std::uint32_t skipRejectedFrames();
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
    // The input's length as the last rewind measured it; read once, as
    // much of it as was read so far.
    std::uint64_t inputLength() const { return bytes.length(); }
    // Whether the input is read once, front to back (a pipe).
    bool readOnce() const { return bytes.readOnce(); }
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
    // Where a scan from searchFrom stops: at the next sync word, at the next
    // valid header, or at the next frame that is trusted or would be
    // accepted. The first two make it current; the last leaves it for
    // findSync and counts the valid frames passed over.
    enum class Stop { AtSyncWord, AtValidHeader, AtFrameThatCounts };
    bool scan(Stop stop, std::uint32_t* passedOver);
    // Whether the frame at position, so described, is one the first pass
    // accepts once the reference is known.
    bool counting(std::uint64_t position, const Ac3FrameHeader& header) const;
    // Whether the check words of the frame at position hold (frame: its
    // bytes, available of them); worked out once per frame.
    bool trustedAt(std::uint64_t position, const Ac3FrameHeader& header, const std::uint8_t* frame,
                   std::uint64_t available);
    // Whether a valid header follows the current frame or its check words
    // hold.
    bool frameTrusted();

    InputView bytes;
    Ac3FrameHeader current;
    Ac3FrameHeader reference;
    VbrHeaderProbe vbrProbe;
    FrameCheck check;
    std::uint64_t start = 0;
    std::uint64_t searchFrom = 0;
    bool firstFrame = true; // no reference yet
    std::uint64_t referenceStart = 0;
    bool followedByHeader = false; // a valid header starts where the current frame ends
    std::uint32_t span = 0;        // the bytes of the current frame the input holds
    // Whether the check words of the frame at trustedStart hold, once
    // worked out.
    bool trustKnown = false;
    std::uint64_t trustedStart = 0;
    bool trusted = false;
    bool sizesDiffer = false;
    std::set<std::uint16_t> bitrates; // kbit/s of the accepted frames, each once
    std::uint16_t lastBitrate = 0;    // of the last accepted frame
    std::uint32_t average = 0;        // bit/s
    std::uint32_t accepted = 0;
    std::uint64_t sum = 0; // kbit/s
};

} // namespace sorvex
