#pragma once

#include "riff/WaveFormatChunk.h"

#include <array>
#include <cstdint>

namespace sorvex {

// Speaker positions of the extensible wave format's channel mask.
namespace Speaker {
constexpr std::uint32_t FrontLeft = 0x001;
constexpr std::uint32_t FrontRight = 0x002;
constexpr std::uint32_t FrontCenter = 0x004;
constexpr std::uint32_t LowFrequency = 0x008;
constexpr std::uint32_t BackLeft = 0x010;
constexpr std::uint32_t BackRight = 0x020;
constexpr std::uint32_t BackCenter = 0x100;
constexpr std::uint32_t SideLeft = 0x200;
constexpr std::uint32_t SideRight = 0x400;
} // namespace Speaker

// The extensible format chunk of an AC-3 stream.
class Ac3FormatChunk : public WaveFormatChunk {
public:
    static constexpr std::uint16_t ExtensibleFormatTag = 0xFFFE;
    // samplesPerBlock (2), channelMask (4), subFormat (16).
    static constexpr std::uint16_t ExtensionFieldsSize = 22;
    static constexpr std::uint16_t SamplesPerFrame = 1536;

    std::uint32_t write(FileHandle& file) override;
    virtual std::uint16_t formatTagValue() const { return ExtensibleFormatTag; }
    virtual std::uint16_t extensionSizeValue() const { return ExtensionFieldsSize; }
    // Speakers of an A/52 audio coding mode; leaves the mask as it is for a
    // value outside 0 to 7.
    void setChannelMask(std::int32_t acmod);

    std::uint16_t samplesPerBlock = SamplesPerFrame;
    std::uint32_t channelMask = 0;
    // {E06D802C-DB46-11CF-B4D1-00805F6CBBEA}, the AC-3 sub-format, in the
    // GUID byte layout: the first three fields little-endian.
    std::array<std::uint8_t, 16> subFormat = {0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                                              0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
};

} // namespace sorvex
