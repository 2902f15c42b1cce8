/*
 * Reads one frame's length of bytes and compares the four at offset 32 with two tags; header must
 * be filled in first.
 */
#include "ac3/VbrHeaderProbe.h"

#include <cstring>
#include <new>

namespace sorvex {

namespace {

constexpr std::size_t tagOffset = 32;
constexpr std::size_t tagSize = 4;

} // namespace

bool VbrHeaderProbe::probe(ByteStream& stream)
{
    // Swapping frees the old storage, which clear() would keep.
    std::vector<std::uint8_t>().swap(buffer);
    try {
        buffer.resize(header.frameSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A frame under 36 bytes stops here, keeping the comparisons inside buffer.
    if (stream.read(buffer.data(), header.frameSize) != header.frameSize ||
        buffer.size() < tagOffset + tagSize) {
        return false;
    }
    const std::uint8_t* tag = buffer.data() + tagOffset;
    if (std::memcmp(tag, "Xing", tagSize) == 0) {
        isInfoTag = false;
        return true;
    }
    if (std::memcmp(tag, "Info", tagSize) == 0) {
        isInfoTag = true;
        return true;
    }
    return false;
}

} // namespace sorvex
