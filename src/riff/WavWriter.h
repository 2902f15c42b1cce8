#pragma once

#include "riff/FactChunk.h"
#include "riff/RiffChunkHeader.h"
#include "riff/RiffWriter.h"
#include "riff/WaveFormatChunk.h"

#include <cstdint>
#include <string>

namespace sorvex {

// A RIFF "WAVE" form; the format chunk is the concrete writer's.
class WavWriter : public RiffWriter {
public:
    explicit WavWriter(const std::string& name);

    virtual WaveFormatChunk& formatChunk() = 0;

    // Each returns the bytes it wrote.
    std::uint32_t writeRiffForm(std::uint32_t riffSize, bool fromStart);
    std::uint32_t writeFact(std::uint32_t sampleCount);
    std::uint32_t writeDataHeader(std::uint32_t dataSize);

protected:
    RiffChunkHeader formHeader{FourCC('W', 'A', 'V', 'E'), /*withSize=*/false};
    RiffChunkHeader dataHeader{FourCC('d', 'a', 't', 'a'), /*withSize=*/true};
    FactChunk fact;
};

} // namespace sorvex
