#pragma once

#include "riff/Ds64Chunk.h"
#include "riff/FactChunk.h"
#include "riff/RiffChunkHeader.h"
#include "riff/RiffWriter.h"
#include "riff/WaveFormatChunk.h"

#include <cstdint>
#include <string>

namespace sorvex {

// Where a WAVE form holds its sizes.
enum class WavLayout {
    // RIFF: in the 32-bit fields of the RIFF header, fact and data.
    Riff,
    // RF64 (EBU Tech 3306), for sizes past those: in a ds64 chunk right
    // after "WAVE", 64 bits each; the 32-bit fields hold SizeInDs64.
    Rf64,
};

// A RIFF "WAVE" form; the format chunk is the concrete writer's.
class WavWriter : public RiffWriter {
public:
    // What a 32-bit size of an RF64 file holds: see ds64.
    static constexpr std::uint32_t SizeInDs64 = 0xFFFFFFFF;

    // The sizes a form's start holds: what its RIFF size counts (every byte
    // after that field), the data chunk's and fact's.
    struct FormSizes {
        std::uint64_t riffSize;
        std::uint64_t dataSize;
        std::uint64_t sampleCount;
    };

    explicit WavWriter(const std::string& name);

    virtual WaveFormatChunk& formatChunk() = 0;

    // Each returns the bytes it wrote.
    // "RIFF", the RIFF size and "WAVE"; for Rf64 "RF64", SizeInDs64, "WAVE"
    // and the ds64 chunk with all three sizes. The other two are for fact
    // and the data chunk to hold, in 32 bits or as SizeInDs64.
    std::uint32_t writeRiffForm(WavLayout layout, const FormSizes& sizes, bool fromStart);
    std::uint32_t writeFact(std::uint32_t sampleCount);
    std::uint32_t writeDataHeader(std::uint32_t dataSize);

protected:
    RiffChunkHeader formHeader{FourCC('W', 'A', 'V', 'E'), /*withSize=*/false};
    RiffChunkHeader dataHeader{FourCC('d', 'a', 't', 'a'), /*withSize=*/true};
    Ds64Chunk ds64;
    FactChunk fact;
};

} // namespace sorvex
