#pragma once

#include "ac3/Ac3FrameHeader.h"
#include "ac3/FrameScanner.h"
#include "io/InputView.h"

#include <algorithm>
#include <cstdint>

// The stream rule: where a stream starts, which frames it counts, what a
// frame passed over hides, and which of the streams an input holds is kept.
// It knows frames as the syntax describes them (FrameScanner): positions,
// lengths, kinds and rates, their check words on request.
namespace sorvex {

// What makes frames one stream: their kind and sample rate.
struct StreamKey {
    Ac3FrameHeader::Kind kind = Ac3FrameHeader::Kind::Ac3;
    std::uint16_t sampleRate = 0;

    static StreamKey of(const Ac3FrameHeader& header) { return {header.kind, header.sampleRate}; }
    bool operator==(const StreamKey& other) const
    {
        return kind == other.kind && sampleRate == other.sampleRate;
    }
    bool operator!=(const StreamKey& other) const { return !(*this == other); }
};

// A frame as a walk meets it: where it starts, how many of its bytes the
// input holds, and whether it belongs to the stream. A frame
// that does not belong stands also for the frames passed over after it,
// which belong no more than it does, and none of which has check words that
// hold or could start a stream.
struct WalkedFrame {
    Ac3FrameHeader header;
    std::uint64_t start = 0;
    std::uint32_t span = 0;
    bool accepted = false;
    std::uint32_t frames = 1;
    // Of a frame not accepted: its check words hold (so it was passed over
    // whole), and it could start a stream of another kind or rate than the
    // walk's (it is eligible and proven).
    bool checked = false;
    bool startsStream = false;
};

// One walk of the rule over an input, window by window, front to back.
//
// The reference is the first frame that can stand for the stream's time
// (AC-3, or E-AC-3 of independent substream 0) and is proven: its check
// words hold, or it begins four frames of its kind and sample rate back to
// back of which the next that could itself start a stream shares its coding
// mode and LFE. From it on a frame of its kind and sample rate is accepted,
// damaged or not (a decoder conceals a damaged frame), unless it is not
// trusted and a trusted frame of that kind and rate starts inside it: a
// frame is trusted when its check words hold or a valid header starts
// exactly where it ends. A frame that is not accepted is passed over whole
// only when its check words hold; otherwise the search goes on one byte
// past its start, so that it hides nothing behind it.
class StreamWalk {
public:
    // A frame the walk stops at may be judged by the frames in a row after
    // it: the headers at the ends of three of the largest frames.
    static constexpr std::uint32_t Reach =
        3 * Ac3FrameHeader::MaxFrameSize + FrameScanner::HeaderReach;

    // A walk from the input's start that takes its reference as above.
    explicit StreamWalk(const InputView& bytes);
    // A walk from start whose reference is reference, a frame at
    // referenceStart that can start a stream and is proven: a walk that
    // decides a stream found by another walk, or repeats one that decided.
    // lookInside false: the deciding walk accepted every frame of the
    // reference's kind and rate, and none need be looked inside again.
    StreamWalk(const InputView& bytes, std::uint64_t start, std::uint64_t referenceStart,
               const Ac3FrameHeader& reference, bool lookInside = true);
    StreamWalk(const StreamWalk&) = delete;
    StreamWalk& operator=(const StreamWalk&) = delete;

    // The next frame, as far as the view's window goes: false where it ends
    // (atEdge()) or the input does.
    bool next(WalkedFrame& frame);
    bool atEdge() const { return edge; }
    // Where the walk goes on: the window may move on to here.
    std::uint64_t resumeFrom() const { return std::min(searchFrom, bytes.end()); }

    bool referenceKnown() const { return known; }
    const Ac3FrameHeader& reference() const { return referenceHeader; }
    std::uint64_t referenceStart() const { return start; }
    // The frames of the reference's kind and rate not accepted, as a
    // trusted frame started inside them.
    std::uint32_t hidingFrames() const { return hiding; }

private:
    // The next frame start with a valid header becomes the current frame.
    bool findNext();
    // Moves the search past frames that are neither of the stream, nor
    // passed over whole, nor able to start a stream: as many as it passed.
    std::uint32_t passOver();
    // Whether the current frame is accepted; the first one accepted is the
    // reference.
    bool accept();
    // Whether the frame at position, so described, is at or after the
    // reference and of its kind and sample rate.
    bool counting(std::uint64_t position, const Ac3FrameHeader& header) const
    {
        return known && position >= start && referenceHeader.matches(header);
    }
    // Whether the current frame is proven, the reference's standard.
    bool proven();
    // Whether the current frame begins four frames of its kind and rate in
    // a row, of which the next that could start a stream shares its coding
    // mode and LFE.
    bool beginsChain() const;
    // Whether the current frame, of the reference's kind and rate, hides no
    // trusted frame: it is trusted itself, or none starts inside it.
    bool hidesNothing();
    // Whether a trusted frame of the reference's kind and rate starts inside
    // the current frame.
    bool trustedFrameInside();
    bool checkWordsHold();

    const InputView& bytes;
    FrameScanner frames;
    FrameScanner::Frame current;
    // A valid header of the reference's kind and rate starts inside the
    // current frame; looked for only in a frame after the reference that no
    // header follows.
    bool headerInside = false;
    // Whether the current frame's check words hold, once asked.
    enum class Checked { Unknown, Hold, Fail };
    Checked checked = Checked::Unknown;
    std::uint64_t searchFrom = 0;
    bool edge = false;
    bool known = false;
    Ac3FrameHeader referenceHeader;
    std::uint64_t start = 0;
    // Whether the walk looks inside the frames no header follows.
    bool lookInside = true;
    // Where the last search inside a frame found the first trusted frame of
    // the reference's kind and rate after that frame's start.
    bool trustedKnown = false;
    std::uint64_t trustedFound = 0;
    std::uint32_t hiding = 0;
};

// Whether a stream of samples at rate covers more time than one of
// otherSamples at otherRate (samples over rate; a tie is no more).
bool coversMoreTime(std::uint64_t samples, std::uint16_t rate, std::uint64_t otherSamples,
                    std::uint16_t otherRate);

} // namespace sorvex
