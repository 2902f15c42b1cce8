#include "platform/Mapping.h"

#include <cstring>

// No mapping here: the input is read through the buffer of its view, and
// the guarded calls are the plain ones.
namespace sorvex::platform {

Mapping mapFile(NativeFile, std::uint64_t)
{
    return {};
}

void unmapFile(const Mapping&) {}

void populate(const Mapping&, std::uint64_t, std::uint64_t) {}

void release(const Mapping&, std::uint64_t, std::uint64_t) {}

bool findInMapping(const std::uint8_t* begin, std::size_t count, std::uint8_t byte,
                   const std::uint8_t*& hit)
{
    hit = static_cast<const std::uint8_t*>(std::memchr(begin, byte, count));
    return true;
}

bool copyFromMapping(std::uint8_t* out, const std::uint8_t* from, std::size_t count)
{
    std::memcpy(out, from, count);
    return true;
}

} // namespace sorvex::platform
