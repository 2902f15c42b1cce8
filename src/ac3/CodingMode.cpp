/*
 * Looks up the channel set of an acmod in a fixed table, after a range check that keeps the index
 * inside it.
 */
#include "ac3/CodingMode.h"

#include <array>

namespace sorvex {

namespace {

using namespace Ac3Channel;

// Indexed by acmod, so the order matters: acmod 2 gives Left | Right, 0x05.
constexpr std::array<std::uint16_t, 8> channelsByAcmod = {
    Channel1 | Channel2,
    Centre,
    Left | Right,
    Left | Centre | Right,
    Left | Right | Surround,
    Left | Centre | Right | Surround,
    Left | Right | LeftSurround | RightSurround,
    Left | Centre | Right | LeftSurround | RightSurround,
};

} // namespace

std::uint16_t codingModeChannels(std::int32_t acmod)
{
    if (acmod < 0 || acmod >= static_cast<std::int32_t>(channelsByAcmod.size())) {
        return 0;
    }
    return channelsByAcmod[static_cast<std::size_t>(acmod)];
}

} // namespace sorvex
