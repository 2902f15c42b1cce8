#pragma once

#include <cstdint>

namespace sorvex {

// Speaker positions of the extensible wave format's channel mask, one bit
// each, in the order the channels of the data follow them.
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

} // namespace sorvex
