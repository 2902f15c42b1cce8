#pragma once

#include "ac3/Ac3FrameHeader.h"
#include "ac3/FrameCheck.h"
#include "ac3/SyncSearch.h"
#include "io/InputView.h"

#include <algorithm>
#include <cstdint>

namespace sorvex {

// The frames of an input's window as the AC-3 and E-AC-3 syntax tells them:
// where a sync word opens a valid header, what the header says, whether a
// valid header starts where a frame ends, whether a frame's check words
// hold. It knows nothing of streams: the stream rule asks, it answers.
class FrameScanner {
public:
    // The bytes a frame start's header is parsed from, and where the input
    // ends so close after a frame start that fewer are there, the fewest
    // that still make a frame start: its synchronization information.
    static constexpr std::uint32_t HeaderReach = Ac3FrameHeader::WindowSize;

    // A frame start, and what the window tells of it.
    struct Frame {
        std::uint64_t position = 0;
        Ac3FrameHeader header;
        bool followed = false;  // a valid header starts where it ends
        std::uint32_t span = 0; // the bytes of it the input holds
    };
    // Where a search ended: at a frame, at the end of the input or of the
    // range searched, or at the window's edge, past which it needs bytes.
    enum class Search { Found, Ended, AtEdge };

    explicit FrameScanner(const InputView& bytes) : bytes(bytes) {}

    // The frame starts with a valid header in [from, to), in order, each
    // with reach bytes after it in the window (fewer only where the input
    // ends), until stop(frame) is true: that one is found. found is filled
    // in place, and holds nothing of use unless Found; searchedTo: how far
    // the search got where it found nothing.
    template <typename Stop>
    Search find(std::uint64_t from, std::uint64_t to, std::uint32_t reach, Frame& found,
                std::uint64_t& searchedTo, Stop&& stop);
    // The header at position: invalid where no sync word and valid header
    // start there, or the window does not hold its synchronization
    // information.
    Ac3FrameHeader headerAt(std::uint64_t position) const;
    // Whether the check words of the frame at position, as header describes
    // it, hold (the window holds it whole, or the input's end).
    bool checkWordsHold(std::uint64_t position, const Ac3FrameHeader& header);
    // Whether a valid header that match(header) takes starts inside the
    // frame at position, of size bytes: after its first byte, with its
    // synchronization information before the frame's end.
    template <typename Match>
    bool headerInside(std::uint64_t position, std::uint32_t size, Match&& match) const;
    // Forgets what the check words' computation kept, for a new walk.
    void reset() { check.reset(); }
    // The header that the bytes at frame open with, available of them;
    // invalid without a sync word or the synchronization information.
    static Ac3FrameHeader headerOf(const std::uint8_t* frame, std::uint64_t available);

private:
    // Whether headerOf would be valid: asked at every frame's end, so the
    // compiler works it out without the rest of the header.
    static bool validHeader(const std::uint8_t* frame, std::uint64_t available);

    const InputView& bytes;
    FrameCheck check;
};

namespace detail {

inline bool opensWithSyncInfo(const std::uint8_t* bytes, std::uint64_t available)
{
    return available >= Ac3FrameHeader::SyncInfoSize && bytes[0] == Ac3FrameHeader::SyncByte0 &&
           bytes[1] == Ac3FrameHeader::SyncByte1;
}

// How many of available bytes a header's parse reads.
inline std::uint32_t parsedOf(std::uint64_t available)
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(available, Ac3FrameHeader::WindowSize));
}

} // namespace detail

inline Ac3FrameHeader FrameScanner::headerOf(const std::uint8_t* frame, std::uint64_t available)
{
    Ac3FrameHeader header;
    if (detail::opensWithSyncInfo(frame, available)) {
        header.parse(frame, detail::parsedOf(available));
    }
    return header;
}

inline bool FrameScanner::validHeader(const std::uint8_t* frame, std::uint64_t available)
{
    return detail::opensWithSyncInfo(frame, available) &&
           Ac3FrameHeader().parse(frame, detail::parsedOf(available));
}

inline Ac3FrameHeader FrameScanner::headerAt(std::uint64_t position) const
{
    if (position < bytes.start() || position >= bytes.end()) {
        return Ac3FrameHeader();
    }
    return headerOf(bytes.at(position), bytes.end() - position);
}

inline bool FrameScanner::checkWordsHold(std::uint64_t position, const Ac3FrameHeader& header)
{
    if (position < bytes.start() || position >= bytes.end()) {
        return false;
    }
    return check.holds(position, header, bytes.at(position), bytes.end() - position);
}

// The search and the judgement of what it meets are one loop, inline where
// the rule asks: every frame of a walk passes through it.
template <typename Stop>
FrameScanner::Search FrameScanner::find(std::uint64_t from, std::uint64_t to, std::uint32_t reach,
                                        Frame& found, std::uint64_t& searchedTo, Stop&& stop)
{
    const std::uint64_t windowEnd = bytes.end();
    const std::uint64_t count = windowEnd > from ? windowEnd - from : 0;
    // The frame starts with their reach in the window, or, where the input
    // ends in it, each with its synchronization information.
    std::uint64_t searchable = 0;
    if (bytes.last()) {
        searchable =
            count >= Ac3FrameHeader::SyncInfoSize ? count - Ac3FrameHeader::SyncInfoSize + 1 : 0;
    } else {
        searchable = count >= reach ? count - reach + 1 : 0;
    }
    searchedTo = from + searchable;
    if (searchable == 0) {
        return bytes.last() || from >= to ? Search::Ended : Search::AtEdge;
    }
    const std::uint8_t* const block = bytes.at(from);
    const std::uint8_t* const end = block + (std::min(searchedTo, to) - from);
    const std::uint8_t* const limit = block + count;
    Ac3FrameHeader header;
    // A walk mostly searches from where a frame ended, where the next one
    // starts: that place is judged first, without the search's setting up.
    SyncSearch syncWords(block + 1, std::max(end, block + 1), limit, /*screened=*/true);
    const std::uint8_t* at = detail::opensWithSyncInfo(block, count) ? block : syncWords.next();
    for (; at < end; at = syncWords.next()) {
        const std::uint64_t available = static_cast<std::uint64_t>(limit - at);
        if (!header.parse(at, detail::parsedOf(available))) {
            continue;
        }
        const std::uint64_t size = header.frameSize;
        found.header = header;
        found.position = from + static_cast<std::uint64_t>(at - block);
        found.followed = size < available && validHeader(at + size, available - size);
        // The window holds the whole frame, or the input ends in it.
        found.span = static_cast<std::uint32_t>(std::min(size, available));
        if (stop(static_cast<const Frame&>(found))) {
            return Search::Found;
        }
    }
    return bytes.last() || searchedTo >= to ? Search::Ended : Search::AtEdge;
}

template <typename Match>
bool FrameScanner::headerInside(std::uint64_t position, std::uint32_t size, Match&& match) const
{
    const std::uint64_t available = bytes.end() - position;
    if (available < Ac3FrameHeader::SyncInfoSize) {
        return false;
    }
    // From the frame's second byte to its claimed end, where five bytes of
    // a header are there.
    const std::uint8_t* const frame = bytes.at(position);
    const std::uint8_t* const end =
        frame + std::min<std::uint64_t>(size, available - Ac3FrameHeader::SyncInfoSize + 1);
    const std::uint8_t* const limit = frame + available;
    SyncSearch syncWords(frame + 1, end, limit, /*screened=*/true);
    for (const std::uint8_t* at = syncWords.next(); at != end; at = syncWords.next()) {
        const Ac3FrameHeader inside = headerOf(at, static_cast<std::uint64_t>(limit - at));
        if (inside.valid && match(inside)) {
            return true;
        }
    }
    return false;
}

} // namespace sorvex
