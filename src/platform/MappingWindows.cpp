#include "platform/Mapping.h"

// No mapping here: the input is read through the buffer of its view, and
// guarded reads are plain ones.
namespace sorvex::platform {

Mapping mapFile(NativeFile, std::uint64_t)
{
    return {};
}

void unmapFile(const Mapping&) {}

void readIn(const Mapping&, std::uint64_t, std::uint64_t) {}

void drop(const Mapping&, std::uint64_t, std::uint64_t) {}

bool readGuarded(void (*work)(void* context), void* context)
{
    work(context);
    return true;
}

} // namespace sorvex::platform
