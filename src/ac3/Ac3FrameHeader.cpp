#include "ac3/Ac3FrameHeader.h"

namespace sorvex {

namespace {

constexpr std::array<std::uint16_t, 4> sampleRates = {48000, 44100, 32000, 0};

// kbit/s for frmsizecod >> 1; each bitrate has an even and an odd code.
constexpr std::array<std::uint16_t, 19> bitrates = {
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

constexpr std::array<std::uint16_t, 8> channelsByAcmod = {2, 1, 2, 3, 3, 4, 4, 5};

// 1536 samples per frame x 1000 / 16 bits per word: a frame's length in
// 16-bit words is bitrate (kbit/s) x this / sample rate.
constexpr std::uint32_t wordsPerKbitHz = 96000;

} // namespace

bool Ac3FrameHeader::parse(const SyncInfo& window)
{
    syncInfo = window;
    crc1 = static_cast<std::uint16_t>(window[2] << 8 | window[3]);
    const unsigned fscod = window[4] >> 6;
    const unsigned frmsizecod = window[4] & 0x3F;
    sampleRate = sampleRates[fscod];
    valid = sampleRate != 0 && (frmsizecod >> 1) < bitrates.size();
    if (!valid) {
        bitrate = 0;
        frameSize = 0;
        return false;
    }
    bitrate = bitrates[frmsizecod >> 1];
    const std::uint32_t scaled = std::uint32_t{bitrate} * wordsPerKbitHz;
    std::uint32_t words = scaled / sampleRate;
    // At 44.1 kHz the odd code of a pair is one word longer.
    if (scaled % sampleRate != 0 && (frmsizecod & 1) != 0) {
        ++words;
    }
    frameSize = static_cast<std::uint16_t>(2 * words);
    return true;
}

bool Ac3FrameHeader::matches(const Ac3FrameHeader& other) const
{
    return other.valid && other.sampleRate == sampleRate;
}

std::uint16_t Ac3FrameHeader::channelCount() const
{
    if (acmod < 0 || acmod >= static_cast<std::int32_t>(channelsByAcmod.size())) {
        return 0;
    }
    return channelsByAcmod[static_cast<std::size_t>(acmod)];
}

} // namespace sorvex
