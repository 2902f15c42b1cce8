#pragma once

#include <cstdint>

namespace sorvex {

// The full-bandwidth channels of A/52's audio coding modes, by A/52's own
// names; a set of them is a bit mask of these.
namespace Ac3Channel {
constexpr std::uint16_t Left = 0x01;
constexpr std::uint16_t Centre = 0x02;
constexpr std::uint16_t Right = 0x04;
constexpr std::uint16_t LeftSurround = 0x08;
constexpr std::uint16_t RightSurround = 0x10;
// The one surround channel of 2/1 and 3/1.
constexpr std::uint16_t Surround = 0x20;
// The two independent channels of 1+1 (dual mono).
constexpr std::uint16_t Channel1 = 0x40;
constexpr std::uint16_t Channel2 = 0x80;
} // namespace Ac3Channel

// The channels that acmod 0 to 7 (1+1, 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2)
// carry, as a set of Ac3Channel bits; none for any other value. The LFE
// channel is apart: its own flag, lfeon, says whether a frame has it.
std::uint16_t codingModeChannels(std::int32_t acmod);

} // namespace sorvex
