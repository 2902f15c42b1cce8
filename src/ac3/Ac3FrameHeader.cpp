#include "ac3/Ac3FrameHeader.h"

#include "ac3/CodingMode.h"

namespace sorvex {

namespace {

constexpr std::array<std::uint16_t, 4> sampleRates = {48000, 44100, 32000, 0};
// E-AC-3 fscod2, when fscod is 3: half rates, six blocks per frame.
constexpr std::array<std::uint16_t, 4> halfSampleRates = {24000, 22050, 16000, 0};

// kbit/s for frmsizecod >> 1; each bitrate has an even and an odd code.
constexpr std::array<std::uint16_t, 19> bitrates = {
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// E-AC-3 audio blocks per frame by numblkscod.
constexpr std::array<std::uint16_t, 4> blocksByCode = {1, 2, 3, 6};

// The ranges of bit stream ids: AC-3 up to 8, reduced-rate AC-3 9 and 10
// (the rate shifted right by bsid - 8), E-AC-3 11 to 16.
constexpr unsigned lastAc3Bsid = 8;
constexpr unsigned lastReducedRateBsid = 10;
constexpr unsigned lastEac3Bsid = 16;

constexpr std::uint16_t samplesPerBlock = 256;
constexpr std::uint16_t blocksPerAc3Frame = 6;
// The shortest E-AC-3 frame: its synchronization information and bsid.
constexpr std::uint16_t minimumEac3FrameSize = 6;

// 1536 samples per frame x 1000 / 16 bits per word: a frame's length in
// 16-bit words is bitrate (kbit/s) x this / sample rate.
constexpr std::uint32_t wordsPerKbitHz = 96000;

// The length in bytes of an AC-3 frame for each value of byte 4 (fscod and
// frmsizecod), 0 where either code is reserved; worked out once, since every
// candidate frame asks.
constexpr std::array<std::uint16_t, 256> makeAc3FrameSizes()
{
    std::array<std::uint16_t, 256> sizes{};
    for (unsigned byte4 = 0; byte4 < sizes.size(); ++byte4) {
        const unsigned fscod = byte4 >> 6;
        const unsigned frmsizecod = byte4 & 0x3F;
        if (sampleRates[fscod] == 0 || (frmsizecod >> 1) >= bitrates.size()) {
            continue;
        }
        const std::uint32_t scaled = std::uint32_t{bitrates[frmsizecod >> 1]} * wordsPerKbitHz;
        std::uint32_t words = scaled / sampleRates[fscod];
        // At 44.1 kHz the odd code of a pair is one word longer.
        if (scaled % sampleRates[fscod] != 0 && (frmsizecod & 1) != 0) {
            ++words;
        }
        sizes[byte4] = static_cast<std::uint16_t>(2 * words);
    }
    return sizes;
}
constexpr std::array<std::uint16_t, 256> ac3FrameSizes = makeAc3FrameSizes();

// Byte 6 of an AC-3 frame opens the bit stream information with acmod (3
// bits), then cmixlev (2 bits, when acmod is odd and not 1), surmixlev (2
// bits, when acmod & 4) and dsurmod (2 bits, when acmod is 2), then lfeon.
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

bool Ac3FrameHeader::parse(const std::uint8_t* window, std::uint32_t available)
{
    for (std::uint32_t i = 0; i < SyncInfoSize; ++i) {
        syncInfo[i] = window[i];
    }
    crc1 = 0;
    bitrate = 0;
    frameSize = 0;
    samplesPerFrame = 0;
    strmtyp = 0;
    substreamid = 0;
    acmod = 0;
    lfeOn = false;
    const unsigned bsid = available > SyncInfoSize ? window[5] >> 3 : 0;
    if (bsid <= lastReducedRateBsid) {
        valid = parseAc3(window, available, bsid);
    } else if (bsid <= lastEac3Bsid) {
        valid = parseEac3(window);
    } else {
        kind = Kind::Eac3;
        sampleRate = 0;
        valid = false;
    }
    if (!valid) {
        bitrate = 0;
        frameSize = 0;
        samplesPerFrame = 0;
    }
    return valid;
}

bool Ac3FrameHeader::parseAc3(const std::uint8_t* window, std::uint32_t available, unsigned bsid)
{
    kind = Kind::Ac3;
    crc1 = static_cast<std::uint16_t>(window[2] << 8 | window[3]);
    if (available > 6) {
        acmod = window[6] >> 5;
        lfeOn = lfeOnFromByte6(window[6]);
    }
    const unsigned fscod = window[4] >> 6;
    const unsigned frmsizecod = window[4] & 0x3F;
    const unsigned rateShift = bsid > lastAc3Bsid ? bsid - lastAc3Bsid : 0;
    sampleRate = static_cast<std::uint16_t>(sampleRates[fscod] >> rateShift);
    // The frame length follows the table rate and bitrate, whatever the shift.
    frameSize = ac3FrameSizes[window[4]];
    if (frameSize == 0) {
        return false;
    }
    bitrate = static_cast<std::uint16_t>(bitrates[frmsizecod >> 1] >> rateShift);
    samplesPerFrame = blocksPerAc3Frame * samplesPerBlock;
    return true;
}

bool Ac3FrameHeader::parseEac3(const std::uint8_t* window)
{
    kind = Kind::Eac3;
    strmtyp = window[2] >> 6;
    substreamid = (window[2] >> 3) & 0x7;
    const unsigned frmsiz = (window[2] & 0x7) << 8 | window[3];
    const unsigned fscod = window[4] >> 6;
    const unsigned code = (window[4] >> 4) & 0x3; // numblkscod, or fscod2 when fscod is 3
    acmod = (window[4] >> 1) & 0x7;
    lfeOn = (window[4] & 1) != 0;
    std::uint16_t blocks = blocksPerAc3Frame;
    if (fscod == 3) {
        sampleRate = halfSampleRates[code];
    } else {
        sampleRate = sampleRates[fscod];
        blocks = blocksByCode[code];
    }
    frameSize = static_cast<std::uint16_t>(2 * (frmsiz + 1));
    samplesPerFrame = static_cast<std::uint16_t>(blocks * samplesPerBlock);
    constexpr unsigned reservedStreamType = 3;
    return strmtyp != reservedStreamType && sampleRate != 0 && frameSize >= minimumEac3FrameSize;
}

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
    if (kind == Kind::Eac3 && (strmtyp == dependentStream || substreamid != 0)) {
        return 0;
    }
    return samplesPerFrame;
}

} // namespace sorvex
