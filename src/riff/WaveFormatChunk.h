#pragma once

#include "io/FileHandle.h"
#include "riff/RiffChunkHeader.h"

#include <cstdint>

namespace sorvex {

// "fmt " with the classic wave-format fields, in the order they are written.
class WaveFormatChunk {
public:
    // formatTag to extensionSize.
    static constexpr std::uint32_t ClassicFieldsSize = 18;

    WaveFormatChunk() = default;
    virtual ~WaveFormatChunk() = default;

    // Sets the chunk size from extensionSize; returns the bytes written.
    virtual std::uint32_t write(FileHandle& file);

    RiffChunkHeader header{FourCC('f', 'm', 't', ' '), /*withSize=*/true};
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t averageBytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extensionSize = 0;
};

} // namespace sorvex
