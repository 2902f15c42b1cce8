#pragma once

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

// The channels an A/52 audio coding mode carries.
struct ChannelLayout {
    std::uint16_t channels = 0; // full-bandwidth channels, and the LFE one when present
    std::uint32_t mask = 0;     // their speaker positions
};

// The layout of acmod 0 to 7 (1+1, 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2), the
// LFE channel added when lfeOn; none (0 channels, no speakers) for any other
// value.
ChannelLayout channelLayout(std::int32_t acmod, bool lfeOn);

} // namespace sorvex
