#pragma once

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

// The kind as the console line names it.
const char* containerName(ContainerKind kind);

} // namespace sorvex
