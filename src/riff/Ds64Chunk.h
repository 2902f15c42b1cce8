#pragma once

#include "io/FileHandle.h"
#include "riff/RiffChunkHeader.h"

#include <cstdint>

namespace sorvex {

// "ds64" (EBU Tech 3306): the sizes of an RF64 file that its 32-bit fields
// cannot hold, which hold 0xFFFFFFFF instead.
class Ds64Chunk {
public:
    // The RIFF size, the data size and the sample count (8 bytes each),
    // then the length of a table of other chunks' sizes, which is empty (4).
    static constexpr std::uint32_t BodySize = 8 + 8 + 8 + 4;

    // Returns the bytes written: 36 when nothing was lost.
    std::uint32_t write(FileHandle& file);

    RiffChunkHeader header{FourCC('d', 's', '6', '4'), /*withSize=*/true};
    std::uint64_t riffSize = 0; // every byte after the RIFF size field
    std::uint64_t dataSize = 0;
    std::uint64_t sampleCount = 0;
};

} // namespace sorvex
