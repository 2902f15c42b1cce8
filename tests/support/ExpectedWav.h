#pragma once

#include "support/Fixtures.h"

#include <cstdint>

namespace sorvex::test {

// The bytes before the data: "RIFF" and its size (8), "WAVE" (4), the format
// chunk (48), fact (12) and the data chunk's header (8); RF64 has a ds64
// chunk of 36 bytes after "WAVE".
constexpr std::size_t RiffHeaderSize = 80;
constexpr std::size_t Rf64HeaderSize = 116;

// What the format, fact and data chunks of a WAV file carry.
struct WavFields {
    std::uint16_t channels;
    std::uint32_t sampleRate;
    std::uint32_t averageBytesPerSecond;
    std::uint16_t blockAlign;
    std::uint32_t channelMask;
    std::uint64_t samples;
    std::uint16_t samplesPerBlock = 1536;
    bool eac3 = false; // the E-AC-3 sub-format instead of the AC-3 one
};

// The fields of a WAV file of frames stereo frames at 48 kHz and 448 kbit/s
// (test::k48k448, 1792 bytes each), the stream most tests convert: two
// channels, front left and right, 56000 bytes a second.
WavFields stereo448(std::uint32_t frames);

// The 80 header bytes for dataSize bytes of data, laid out field by field
// from literal values, without the code under test.
Bytes expectedWavHeader(const WavFields& fields, std::uint32_t dataSize);
// The 116 header bytes of an RF64 file, likewise: "RF64", 0xFFFFFFFF,
// "WAVE", ds64 with the 64-bit sizes, the format chunk, then fact and data
// with 0xFFFFFFFF.
Bytes expectedRf64Header(const WavFields& fields, std::uint64_t dataSize);
// The header, then the data.
Bytes expectedWav(const WavFields& fields, const Bytes& data);

} // namespace sorvex::test
