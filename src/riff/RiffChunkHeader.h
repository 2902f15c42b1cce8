#pragma once

#include "io/FileHandle.h"

#include <array>
#include <cstdint>

namespace sorvex {

// A four-character code, held in file order.
struct FourCC {
    FourCC(char c0, char c1, char c2, char c3) : chars{c0, c1, c2, c3} {}

    std::array<char, 4> chars;
};

// A chunk id, optionally followed by its 32-bit size.
struct RiffChunkHeader {
    RiffChunkHeader(FourCC chunkId, bool withSize) : id(chunkId), hasSize(withSize) {}

    // Writes the id, then the size when hasSize; returns the count of bytes
    // written, 4 or 8 when nothing was lost.
    std::uint32_t write(FileHandle& file) const;

    FourCC id;
    std::uint32_t size = 0;
    bool hasSize;
};

} // namespace sorvex
