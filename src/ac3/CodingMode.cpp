#include "ac3/CodingMode.h"

#include <array>

namespace sorvex {

namespace {

using namespace Speaker;

// Indexed by acmod; the surround channel of 2/1 and 3/1 is the back centre.
constexpr std::array<ChannelLayout, 8> layoutsByAcmod = {{
    {2, SideLeft | SideRight},
    {1, FrontCenter},
    {2, FrontLeft | FrontRight},
    {3, FrontLeft | FrontRight | FrontCenter},
    {3, FrontLeft | FrontRight | BackCenter},
    {4, FrontLeft | FrontRight | FrontCenter | BackCenter},
    {4, FrontLeft | FrontRight | BackLeft | BackRight},
    {5, FrontLeft | FrontRight | FrontCenter | BackLeft | BackRight},
}};

} // namespace

ChannelLayout channelLayout(std::int32_t acmod, bool lfeOn)
{
    if (acmod < 0 || acmod >= static_cast<std::int32_t>(layoutsByAcmod.size())) {
        return {};
    }
    ChannelLayout layout = layoutsByAcmod[static_cast<std::size_t>(acmod)];
    if (lfeOn) {
        ++layout.channels;
        layout.mask |= LowFrequency;
    }
    return layout;
}

} // namespace sorvex
