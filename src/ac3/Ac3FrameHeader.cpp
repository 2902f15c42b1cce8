/*
 * Answers questions about an already parsed header from its fields alone, without reading the
 * frame's bytes again.
 */
#include "ac3/Ac3FrameHeader.h"

#include "ac3/CodingMode.h"

namespace sorvex {

bool Ac3FrameHeader::matches(const Ac3FrameHeader& other) const
{
    return other.valid && other.kind == kind && other.sampleRate == sampleRate;
}

std::uint16_t Ac3FrameHeader::channelCount() const
{
    return static_cast<std::uint16_t>(__builtin_popcount(codingModeChannels(acmod)));
}

std::uint16_t Ac3FrameHeader::timelineSamples() const
{
    constexpr std::uint8_t dependentStream = 1;
    // An E-AC-3 frame with strmtyp 2 and substreamid 0 still counts: numblkscod 1 gives 2 x 256 =
    // 512 samples.
    if (kind == Kind::Eac3 && (strmtyp == dependentStream || substreamid != 0)) {
        return 0;
    }
    return samplesPerFrame;
}

} // namespace sorvex
