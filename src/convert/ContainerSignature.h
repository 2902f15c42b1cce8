#pragma once

#include "ac3/StreamRule.h"
#include "io/InputView.h"
#include "platform/Processor.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sorvex {

// Files that hold an AC-3 track among other things, which a walk of the
// frames would turn into garbage: the track has to be taken out first.
enum class ContainerKind { MpegTs, M2ts, MpegPs, Matroska, Mp4, Avi, Wav };

// The first bytes of an input that containerOf looks at, at most: where a
// program stream's pack may start (its first 64 KiB), and how far its chain
// is followed (16 KiB).
constexpr std::size_t ContainerSignatureSize = std::size_t{80} << 10;

// The container whose signature the input's first count bytes hold, if any:
// at least ContainerSignatureSize of them, or the whole input. At byte 0,
// the signatures of every kind (and for a transport stream, 0x47 at the
// start of eight packets in a row that are not a stream's own frames);
// past it, a transport stream (M2TS too) from any offset in the first
// eight packets, and a program stream from anywhere in the first 64 KiB,
// each known by its structure: headers that a stream has, continuity
// counters that count, packs that chain. A raw stream after a tag or junk
// is none.
std::optional<ContainerKind> containerOf(const std::uint8_t* firstBytes, std::size_t count);

// What a signature that may stand anywhere takes of the bytes from its
// start, at most: a header to judge it by.
constexpr std::size_t LeadInSignatureReach = 128;

// The container of the first signature of those that may stand anywhere
// before a stream (Matroska, MP4, AVI and WAV, each judged by its
// structure) that starts in the first searchable of count bytes, if any;
// count holds LeadInSignatureReach bytes past them, or the input's end.
std::optional<ContainerKind> containerWithin(const std::uint8_t* bytes, std::size_t count,
                                             std::size_t searchable,
                                             platform::Lanes lanes = platform::Lanes::Widest);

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
