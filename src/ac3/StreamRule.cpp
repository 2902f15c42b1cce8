#include "ac3/StreamRule.h"

#include <limits>

namespace sorvex {

namespace {

// Judging a frame start inside a frame takes its bytes and those at its
// claimed end: the largest frame and a header past it.
constexpr std::uint32_t insideReach = Ac3FrameHeader::MaxFrameSize + FrameScanner::HeaderReach;
static_assert(StreamWalk::Reach < InputView::MinimumBufferSize,
              "a window holds what the walk judges, and more to go on");
static_assert(Ac3FrameHeader::MaxFrameSize + insideReach <= StreamWalk::Reach,
              "what a search inside a frame judges lies within the walk's reach");

// A search of the walk goes on to the end of the input.
constexpr std::uint64_t noBound = std::numeric_limits<std::uint64_t>::max();

// The frames that make a frame proven without its check words: it and the
// three after it.
constexpr int framesInARow = 4;
static_assert((framesInARow - 1) * Ac3FrameHeader::MaxFrameSize + FrameScanner::HeaderReach <=
                  StreamWalk::Reach,
              "the frames in a row lie within the walk's reach");

// Whether a frame can stand for a stream's time, and so start one.
bool eligible(const Ac3FrameHeader& header)
{
    return header.timelineSamples() != 0;
}

} // namespace

StreamWalk::StreamWalk(const InputView& input) : bytes(input), frames(input) {}

StreamWalk::StreamWalk(const InputView& input, std::uint64_t from, std::uint64_t referenceAt,
                       const Ac3FrameHeader& reference, bool inside)
    : bytes(input), frames(input), searchFrom(from), known(true), referenceHeader(reference),
      start(referenceAt), lookInside(inside)
{
}

bool StreamWalk::next(WalkedFrame& frame)
{
    if (!findNext()) {
        return false;
    }
    frame = WalkedFrame();
    frame.header = current.header;
    frame.start = current.position;
    frame.span = current.span;
    frame.accepted = accept();
    if (!frame.accepted) {
        frame.checked = checkWordsHold();
        frame.startsStream = known && eligible(current.header) &&
                             StreamKey::of(current.header) != StreamKey::of(referenceHeader) &&
                             (frame.checked || (current.followed && beginsChain()));
    }
    if (frame.accepted || frame.checked) {
        // Past it whole; never back onto the same frame start, whatever
        // header is current.
        searchFrom = current.position + std::max<std::uint32_t>(current.span, 1);
    } else {
        // A frame nothing vouches for says nothing about where the next one
        // begins.
        searchFrom = current.position + 1;
        frame.frames += passOver();
    }
    return true;
}

bool StreamWalk::findNext()
{
    std::uint64_t searchedTo = searchFrom;
    const FrameScanner::Search search =
        frames.find(searchFrom, noBound, Reach, current, searchedTo,
                    [](const FrameScanner::Frame&) { return true; });
    edge = search == FrameScanner::Search::AtEdge;
    if (search != FrameScanner::Search::Found) {
        searchFrom = std::max(searchFrom, searchedTo);
        current.header.valid = false;
        return false;
    }
    searchFrom = current.position + 1;
    checked = Checked::Unknown;
    headerInside = lookInside && !current.followed && counting(current.position, current.header) &&
                   frames.headerInside(current.position, current.header.frameSize,
                                       [this](const Ac3FrameHeader& inside) {
                                           return referenceHeader.matches(inside);
                                       });
    return true;
}

std::uint32_t StreamWalk::passOver()
{
    // Stopped at: a frame of the stream, one passed over whole, or one that
    // may be proven by the frames after it; that one is left for next().
    std::uint32_t passed = 0;
    FrameScanner::Frame stopped;
    std::uint64_t searchedTo = searchFrom;
    const FrameScanner::Search search = frames.find(
        searchFrom, noBound, Reach, stopped, searchedTo, [&](const FrameScanner::Frame& frame) {
            if (counting(frame.position, frame.header) ||
                (frame.followed && eligible(frame.header)) ||
                frames.checkWordsHold(frame.position, frame.header)) {
                return true;
            }
            ++passed;
            return false;
        });
    edge = search == FrameScanner::Search::AtEdge;
    searchFrom =
        search == FrameScanner::Search::Found ? stopped.position : std::max(searchFrom, searchedTo);
    return passed;
}

bool StreamWalk::accept()
{
    if (!known) {
        if (!eligible(current.header) || !proven()) {
            return false;
        }
        known = true;
        referenceHeader = current.header;
        start = current.position;
        return true;
    }
    if (!counting(current.position, current.header)) {
        return false;
    }
    if (!hidesNothing()) {
        ++hiding;
        return false;
    }
    return true;
}

bool StreamWalk::proven()
{
    // The frames in a row cost a few headers; the check words, the frame.
    return (current.followed && beginsChain()) || checkWordsHold();
}

bool StreamWalk::beginsChain() const
{
    const Ac3FrameHeader& first = current.header;
    std::uint64_t at = current.position;
    std::uint32_t size = first.frameSize;
    bool codingShared = false;
    for (int next = 1; next < framesInARow; ++next) {
        at += size;
        const Ac3FrameHeader header = frames.headerAt(at);
        if (!first.matches(header)) {
            return false;
        }
        // A bit error in the first frame's coding would otherwise give the
        // whole stream its layout; the stream's coding may change further
        // on.
        if (!codingShared && eligible(header)) {
            if (header.acmod != first.acmod || header.lfeOn != first.lfeOn) {
                return false;
            }
            codingShared = true;
        }
        size = header.frameSize;
    }
    return codingShared;
}

bool StreamWalk::hidesNothing()
{
    // Trusted, or hiding no header that could be: no need for its check
    // words.
    if (current.followed || !headerInside) {
        return true;
    }
    return checkWordsHold() || !trustedFrameInside();
}

bool StreamWalk::trustedFrameInside()
{
    const std::uint64_t from = current.position + 1;
    const std::uint64_t to = current.position + current.header.frameSize;
    // The walk meets frames in order: one that starts after the frame whose
    // search found trustedFound, and before it, has no other trusted frame
    // before that one.
    if (!trustedKnown || trustedFound < from) {
        FrameScanner::Frame trusted;
        std::uint64_t searchedTo = from;
        // Within the walk's reach of the current frame: never at the
        // window's edge.
        if (frames.find(from, to, insideReach, trusted, searchedTo,
                        [this](const FrameScanner::Frame& frame) {
                            return referenceHeader.matches(frame.header) &&
                                   (frame.followed ||
                                    frames.checkWordsHold(frame.position, frame.header));
                        }) != FrameScanner::Search::Found) {
            return false;
        }
        trustedKnown = true;
        trustedFound = trusted.position;
    }
    return trustedFound < to;
}

bool StreamWalk::checkWordsHold()
{
    // Asked of a frame more than once as it is judged: worked out once.
    if (checked == Checked::Unknown) {
        checked =
            frames.checkWordsHold(current.position, current.header) ? Checked::Hold : Checked::Fail;
    }
    return checked == Checked::Hold;
}

namespace {

// A 64-bit count times a 16-bit rate, in two 32-bit places: high, then low.
struct Product {
    std::uint64_t high;
    std::uint64_t low;
};

Product times(std::uint64_t count, std::uint16_t rate)
{
    constexpr std::uint64_t lowMask = 0xFFFFFFFF;
    const std::uint64_t low = (count & lowMask) * rate;
    return {(count >> 32) * rate + (low >> 32), low & lowMask};
}

} // namespace

bool coversMoreTime(std::uint64_t samples, std::uint16_t rate, std::uint64_t otherSamples,
                    std::uint16_t otherRate)
{
    // samples / rate > otherSamples / otherRate, without a division.
    const Product ours = times(samples, otherRate);
    const Product theirs = times(otherSamples, rate);
    return ours.high != theirs.high ? ours.high > theirs.high : ours.low > theirs.low;
}

} // namespace sorvex
