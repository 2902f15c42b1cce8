#pragma once

#include "ac3/Ac3FrameHeader.h"
#include "ac3/StreamRule.h"
#include "ac3/VbrHeaderProbe.h"
#include "io/InputView.h"
#include "io/StdioFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sorvex {

// An input opened for reading: its bytes a window at a time (view()), and
// the stream rule's walk over them frame by frame, as the first callers of
// the frame reader asked for it; the conversion walks the view itself.
//
// A walk, after rewind(), asks for each frame in this order:
// 1. findSync(): moves to the next frame start with a valid header; false
//    at the end.
// 2. currentHeader(): its header.
// 3. acceptFrame() in the first walk, matchesReference() in a second walk,
//    which finds exactly the frames the first accepted: whether the stream
//    holds it (see StreamWalk).
// 4. frameStart(): where the frame starts.
// 5. skipFrame() for an accepted frame (or readFramePayload()),
//    skipRejectedFrames() for one that is not; the next findSync() searches
//    from where the walk goes on.
class Ac3Reader : public StdioFile {
public:
    // bufferSize: the bytes read at once.
    Ac3Reader(const std::string& name, int mode,
              std::uint32_t bufferSize = InputView::DefaultBufferSize);
    ~Ac3Reader() override;

    // Measures the input and starts a walk at offset 0; after a walk that
    // took a reference, one that meets the frames it accepted again. Always
    // true; throws the byte stream's message when the input cannot be
    // positioned, unless it may be read once.
    bool rewind(InputView::Unpositioned unpositioned = InputView::Unpositioned::Refused);
    // Moves to the next frame start with a valid header, reading on as far
    // as it searches; false at the end of the input.
    bool findSync();
    // The header of the frame found; invalid once the walk has ended.
    const Ac3FrameHeader& currentHeader() const { return current.header; }
    // Whether the stream holds the current frame; the first the first walk
    // accepts is the reference.
    bool acceptFrame() const { return current.accepted; }
    bool matchesReference() const { return current.accepted; }
    std::uint64_t frameStart() const { return current.start; }
    // The bytes the frame spans in the file, fewer than its size when the
    // file ends inside it.
    std::int32_t skipFrame() const { return static_cast<std::int32_t>(current.span); }
    // How many frames the walk moved past with a frame it did not accept,
    // that one included.
    std::uint32_t skipRejectedFrames() const { return current.frames; }
    // Reads the frame's bytes after its synchronization information, at most
    // capacity, and returns how many arrived; where the walk goes on is the
    // rule's.
    std::uint32_t readFramePayload(std::uint8_t* buffer, std::uint32_t capacity) const;
    const Ac3FrameHeader& referenceHeader() const { return reference; }

    // The input's length as the last rewind measured it; read once, as
    // much of it as was read so far.
    std::uint64_t inputLength() const { return bytes.length(); }
    // Whether the input is read once, front to back (a pipe).
    bool readOnce() const { return bytes.readOnce(); }
    // True when the input could not be read as far as its length.
    bool readFailed() const { return bytes.failed(); }
    // The input's bytes, a window at a time.
    InputView& view() { return bytes; }

private:
    InputView bytes;
    std::unique_ptr<StreamWalk> walk;
    WalkedFrame current;
    // What the first walk decided.
    bool repeating = false;
    Ac3FrameHeader reference;
    std::uint64_t referenceStart = 0;
    std::uint32_t hidingFrames = 0;
    VbrHeaderProbe vbrProbe;
};

} // namespace sorvex
