#pragma once

#include "riff/WaveFormatChunk.h"

#include <array>
#include <cstdint>

namespace sorvex {

// The extensible format chunk of an AC-3 or E-AC-3 stream.
class Ac3FormatChunk : public WaveFormatChunk {
public:
    using Guid = std::array<std::uint8_t, 16>;

    static constexpr std::uint16_t ExtensibleFormatTag = 0xFFFE;
    // samplesPerBlock (2), channelMask (4), subFormat (16).
    static constexpr std::uint16_t ExtensionFieldsSize = 22;
    // An AC-3 frame: six blocks of 256 samples.
    static constexpr std::uint16_t Ac3SamplesPerFrame = 1536;
    // Sub-formats in the GUID byte layout, the first three fields
    // little-endian: {E06D802C-DB46-11CF-B4D1-00805F6CBBEA} for AC-3,
    // {A7FB87AF-2D02-42FB-A4D4-05CD93843BDD} for E-AC-3.
    static constexpr Guid Ac3SubFormat = {0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                                          0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
    static constexpr Guid Eac3SubFormat = {0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42,
                                           0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD};

    std::uint32_t write(FileHandle& file) override;
    virtual std::uint16_t formatTagValue() const { return ExtensibleFormatTag; }
    virtual std::uint16_t extensionSizeValue() const { return ExtensionFieldsSize; }

    std::uint16_t samplesPerBlock = Ac3SamplesPerFrame;
    std::uint32_t channelMask = 0; // speaker positions
    Guid subFormat = Ac3SubFormat;
};

} // namespace sorvex
