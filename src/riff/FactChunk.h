#pragma once

#include "io/FileHandle.h"
#include "riff/RiffChunkHeader.h"

#include <cstdint>

namespace sorvex {

// "fact": the total number of audio samples in the data.
class FactChunk {
public:
    static constexpr std::uint32_t BodySize = 4;

    FactChunk() = default;
    virtual ~FactChunk() = default;

    // Returns the bytes written: 12 when nothing was lost.
    virtual std::uint32_t write(FileHandle& file);

    RiffChunkHeader header{FourCC('f', 'a', 'c', 't'), /*withSize=*/true};
    std::uint32_t sampleCount = 0;
};

} // namespace sorvex
