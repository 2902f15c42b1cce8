#include "riff/Ac3FormatChunk.h"

#include "riff/LittleEndian.h"

namespace sorvex {

namespace {

using namespace Speaker;

// Indexed by acmod: 1+1, 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2.
constexpr std::array<std::uint32_t, 8> masksByAcmod = {
    SideLeft | SideRight,
    FrontCenter,
    FrontLeft | FrontRight,
    FrontLeft | FrontRight | FrontCenter,
    FrontLeft | FrontRight | BackCenter,
    FrontLeft | FrontRight | FrontCenter | BackCenter,
    FrontLeft | FrontRight | BackLeft | BackRight,
    FrontLeft | FrontRight | FrontCenter | BackLeft | BackRight,
};

} // namespace

std::uint32_t Ac3FormatChunk::write(FileHandle& file)
{
    std::uint32_t written = WaveFormatChunk::write(file);
    written += writeLe16(file, samplesPerBlock);
    written += writeLe32(file, channelMask);
    written += file.write(subFormat.data(), subFormat.size());
    return written;
}

void Ac3FormatChunk::setChannelMask(std::int32_t acmod)
{
    if (acmod >= 0 && acmod < static_cast<std::int32_t>(masksByAcmod.size())) {
        channelMask = masksByAcmod[static_cast<std::size_t>(acmod)];
    }
}

} // namespace sorvex
