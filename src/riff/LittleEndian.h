#pragma once

#include "io/FileHandle.h"

#include <cstdint>

namespace sorvex {

// Every number in a RIFF file is little-endian. Each helper writes one value
// in one write call and returns the count of bytes written.
std::uint32_t writeLe16(FileHandle& file, std::uint16_t value);
std::uint32_t writeLe32(FileHandle& file, std::uint32_t value);
std::uint32_t writeLe64(FileHandle& file, std::uint64_t value);

} // namespace sorvex
