#pragma once

#include "support/Fixtures.h"

#include <cstdint>

namespace sorvex::test {

// What the format, fact and data chunks of a WAV file carry.
struct WavFields {
    std::uint16_t channels;
    std::uint32_t sampleRate;
    std::uint32_t averageBytesPerSecond;
    std::uint16_t blockAlign;
    std::uint32_t channelMask;
    std::uint32_t samples;
    std::uint16_t samplesPerBlock = 1536;
    bool eac3 = false; // the E-AC-3 sub-format instead of the AC-3 one
};

// The 80 header bytes for dataSize bytes of data, laid out field by field
// from literal values, without the code under test.
Bytes expectedWavHeader(const WavFields& fields, std::uint32_t dataSize);
// The header, then the data.
Bytes expectedWav(const WavFields& fields, const Bytes& data);

} // namespace sorvex::test
