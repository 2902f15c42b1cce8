#pragma once

#include "platform/NativeFile.h"

#include <cstddef>
#include <cstdint>

// Reading the input through a read-only mapping of the whole file, where the
// system can map it.
namespace sorvex::platform {

struct Mapping {
    const std::uint8_t* bytes = nullptr;
    std::uint64_t length = 0;
};
// Nothing (bytes null) where the system cannot map the file.
Mapping mapFile(NativeFile file, std::uint64_t length);
void unmapFile(const Mapping& mapping);
// Asks for [offset, offset + length) of a mapping to be read in now, or to
// be dropped from memory (it is read in again when touched).
void readIn(const Mapping& mapping, std::uint64_t offset, std::uint64_t length);
void drop(const Mapping& mapping, std::uint64_t offset, std::uint64_t length);

// Runs work(context), which reads mapped memory; false, instead of a crash,
// when the memory could not be read (the file shrank, the device failed).
// Then work stopped where it was, by a jump out of a signal handler that
// runs no destructor: work must allocate nothing, make no object that owns
// anything (a string, a container that may grow) and call nothing that
// does, and write only plain values, whose half-done state its caller
// ignores. Every guarded read in the program goes through here.
bool readGuarded(void (*work)(void* context), void* context);

template <typename Work> bool readGuarded(Work& work)
{
    return readGuarded([](void* context) { (*static_cast<Work*>(context))(); }, &work);
}

} // namespace sorvex::platform
