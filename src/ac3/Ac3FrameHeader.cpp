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
constexpr std::uint16_t ac3SamplesPerFrame = 1536;

// Byte 6 of a frame opens the bit stream information with acmod (3 bits),
// then cmixlev (2 bits, when acmod is odd and not 1), surmixlev (2 bits, when
// acmod & 4) and dsurmod (2 bits, when acmod is 2), then lfeon.
bool lfeOnFromByte6(std::uint8_t byte6)
{
    const unsigned acmod = byte6 >> 5;
    unsigned bitsBefore = 0;
    if ((acmod & 1) != 0 && acmod != 1) {
        bitsBefore += 2;
    }
    if ((acmod & 4) != 0) {
        bitsBefore += 2;
    }
    if (acmod == 2) {
        bitsBefore += 2;
    }
    return ((byte6 >> (4 - bitsBefore)) & 1) != 0;
}

} // namespace

bool Ac3FrameHeader::parse(const Window& window, std::uint32_t available)
{
    for (std::uint32_t i = 0; i < SyncInfoSize; ++i) {
        syncInfo[i] = window[i];
    }
    kind = Kind::Ac3;
    crc1 = static_cast<std::uint16_t>(window[2] << 8 | window[3]);
    const std::uint8_t byte6 = available > 6 ? window[6] : 0;
    acmod = byte6 >> 5;
    lfeOn = available > 6 && lfeOnFromByte6(byte6);
    samplesPerFrame = ac3SamplesPerFrame;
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
    return other.valid && other.kind == kind && other.sampleRate == sampleRate;
}

std::uint16_t Ac3FrameHeader::channelCount() const
{
    if (acmod < 0 || acmod >= static_cast<std::int32_t>(channelsByAcmod.size())) {
        return 0;
    }
    return channelsByAcmod[static_cast<std::size_t>(acmod)];
}

} // namespace sorvex
