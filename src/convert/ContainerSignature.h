#pragma once

#include "ac3/StreamRule.h"
#include "io/InputView.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sorvex {

// Files that hold an AC-3 track among other things, which a walk of the
// frames would turn into garbage: the track has to be taken out first.
enum class ContainerKind { MpegTs, M2ts, MpegPs, Matroska, Mp4, Avi, Wav };

// The first bytes of an input that containerOf looks at, at most, to see
// eight M2TS packets: the first packet's 4-byte arrival time, seven whole
// packets of 192 bytes and the eighth one's sync byte.
constexpr std::size_t ContainerSignatureSize = 4 + 7 * 192 + 1;

// The container whose signature firstBytes, the input's first count bytes,
// open with, if any: at least ContainerSignatureSize of them, or the whole
// input. A signature counts only at the very start, so that a stream after
// a tag or junk is none.
std::optional<ContainerKind> containerOf(const std::uint8_t* firstBytes, std::size_t count);

// What a signature that may stand anywhere takes of the bytes from its
// start, at most: a header to judge it by.
constexpr std::size_t LeadInSignatureReach = 64;

// The container of the first signature of those that may stand anywhere
// before a stream (Matroska, MP4, AVI and WAV, each judged by its
// structure) that starts in the first searchable of count bytes, if any;
// count holds LeadInSignatureReach bytes past them, or the input's end.
std::optional<ContainerKind> containerWithin(const std::uint8_t* bytes, std::size_t count,
                                             std::size_t searchable);

// The bytes the first walk passes over before its reference, searched for
// containerWithin's signatures a window at a time: a container that stands
// there holds the stream the walk would make of it.
class LeadInSearch {
public:
    // Searches what the walk has passed over since the last search, as far
    // as the window holds it; the container found, if any.
    std::optional<ContainerKind> scan(const InputView& window, const StreamWalk& first);
    // Where the search goes on: the window may move on to here.
    std::uint64_t resumeFrom(const InputView& window) const
    {
        return done ? window.end() : searchedTo;
    }

private:
    std::uint64_t searchedTo = 0;
    bool done = false;
};

// The kind as the console line names it.
const char* containerName(ContainerKind kind);

} // namespace sorvex
