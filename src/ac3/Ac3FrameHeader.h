#pragma once

#include <array>
#include <cstdint>

namespace sorvex {

// What the first bytes of one syncframe say. Every syncframe opens with the
// sync word 0B 77 and carries its bit stream id (bsid) in the top five bits
// of byte 5; the id tells the two syntaxes apart:
// - AC-3 (bsid 0 to 10): crc1, then fscod (2 bits) and frmsizecod (6) in
//   byte 4, and acmod with lfeon in the bit stream information from byte 6;
//   bsid 9 and 10 halve and quarter the sample rate and the bitrate.
// - E-AC-3 (bsid 11 to 16): strmtyp (2 bits), substreamid (3) and frmsiz
//   (11) in bytes 2 and 3, then fscod (2), numblkscod or fscod2 (2), acmod (3)
//   and lfeon (1) in byte 4.
struct Ac3FrameHeader {
    // The sync word every syncframe opens with.
    static constexpr std::uint8_t SyncByte0 = 0x0B;
    static constexpr std::uint8_t SyncByte1 = 0x77;
    static constexpr std::uint32_t SyncInfoSize = 5;
    // The bytes parse() looks at: the synchronization information, then
    // bsid, then the byte with an AC-3 frame's acmod and lfeon.
    static constexpr std::uint32_t WindowSize = 7;
    // The largest frame of either syntax: E-AC-3's frmsiz of 2047.
    static constexpr std::uint32_t MaxFrameSize = 4096;
    using SyncInfo = std::array<std::uint8_t, SyncInfoSize>;
    using Window = std::array<std::uint8_t, WindowSize>;

    enum class Kind { Ac3, Eac3 };

    Kind kind = Kind::Ac3;
    std::int32_t acmod = 0;
    bool lfeOn = false;
    std::uint16_t bitrate = 0;    // kbit/s; AC-3 only, 0 for E-AC-3
    std::uint16_t sampleRate = 0; // Hz
    std::uint16_t crc1 = 0;       // AC-3 only, 0 for E-AC-3
    std::uint16_t frameSize = 0;  // bytes, the synchronization information included
    std::uint16_t samplesPerFrame = 0;
    // E-AC-3 only: 0 and 2 are independent substreams, 1 a dependent one.
    std::uint8_t strmtyp = 0;
    std::uint8_t substreamid = 0;
    bool valid = false;
    SyncInfo syncInfo{};

    // Decodes the first `available` bytes of a frame: at least the five of
    // the synchronization information, fewer than seven only where the input
    // ends. Without byte 5 the frame is taken as AC-3; without byte 6 an AC-3
    // frame has acmod 0 and no LFE. Does not test the sync word. An invalid
    // header has bitrate, frameSize and samplesPerFrame 0; invalid are a
    // reserved sample-rate code, an AC-3 frame-size code past 37, bsid 17 to
    // 31, and in E-AC-3 strmtyp 3, fscod2 3 and a frame under 6 bytes.
    bool parse(const Window& window, std::uint32_t available)
    {
        return parse(window.data(), available);
    }
    // The same from the bytes at frame, available of them (at most seven
    // are read).
    bool parse(const std::uint8_t* frame, std::uint32_t available);
    // True when other is valid and of this header's kind and sample rate.
    bool matches(const Ac3FrameHeader& other) const;
    // Full-bandwidth channels of acmod; the LFE channel is not counted.
    std::uint16_t channelCount() const;
    // The samples this frame adds to the stream's duration: all of an AC-3
    // frame's; in E-AC-3 only those of independent substream 0, since the
    // other substreams cover the same time.
    std::uint16_t timelineSamples() const;

private:
    bool parseAc3(const std::uint8_t* frame, std::uint32_t available, unsigned bsid);
    bool parseEac3(const std::uint8_t* frame);
};

// parse is inline: the walk asks it of every candidate frame and of the
// header at its end, where only validity counts, which the compiler then
// works out without the rest.
namespace detail {

inline constexpr std::array<std::uint16_t, 4> sampleRates = {48000, 44100, 32000, 0};
// E-AC-3 fscod2, when fscod is 3: half rates, six blocks per frame.
inline constexpr std::array<std::uint16_t, 4> halfSampleRates = {24000, 22050, 16000, 0};

// kbit/s for frmsizecod >> 1; each bitrate has an even and an odd code.
inline constexpr std::array<std::uint16_t, 19> bitrates = {
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// E-AC-3 audio blocks per frame by numblkscod.
inline constexpr std::array<std::uint16_t, 4> blocksByCode = {1, 2, 3, 6};

// The ranges of bit stream ids: AC-3 up to 8, reduced-rate AC-3 9 and 10
// (the rate shifted right by bsid - 8), E-AC-3 11 to 16.
inline constexpr unsigned lastAc3Bsid = 8;
inline constexpr unsigned lastReducedRateBsid = 10;
inline constexpr unsigned lastEac3Bsid = 16;

inline constexpr std::uint16_t samplesPerBlock = 256;
inline constexpr std::uint16_t blocksPerAc3Frame = 6;
// The shortest E-AC-3 frame: its synchronization information and bsid.
inline constexpr std::uint16_t minimumEac3FrameSize = 6;

// 1536 samples per frame x 1000 / 16 bits per word: a frame's length in
// 16-bit words is bitrate (kbit/s) x this / sample rate.
inline constexpr std::uint32_t wordsPerKbitHz = 96000;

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
inline constexpr std::array<std::uint16_t, 256> ac3FrameSizes = makeAc3FrameSizes();

// Byte 6 of an AC-3 frame opens the bit stream information with acmod (3
// bits), then cmixlev (2 bits, when acmod is odd and not 1), surmixlev (2
// bits, when acmod & 4) and dsurmod (2 bits, when acmod is 2), then lfeon.
inline bool lfeOnFromByte6(std::uint8_t byte6)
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

} // namespace detail

inline bool Ac3FrameHeader::parse(const std::uint8_t* window, std::uint32_t available)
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
    if (bsid <= detail::lastReducedRateBsid) {
        valid = parseAc3(window, available, bsid);
    } else if (bsid <= detail::lastEac3Bsid) {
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

inline bool Ac3FrameHeader::parseAc3(const std::uint8_t* window, std::uint32_t available,
                                     unsigned bsid)
{
    kind = Kind::Ac3;
    crc1 = static_cast<std::uint16_t>(window[2] << 8 | window[3]);
    if (available > 6) {
        acmod = window[6] >> 5;
        lfeOn = detail::lfeOnFromByte6(window[6]);
    }
    const unsigned fscod = window[4] >> 6;
    const unsigned frmsizecod = window[4] & 0x3F;
    const unsigned rateShift = bsid > detail::lastAc3Bsid ? bsid - detail::lastAc3Bsid : 0;
    sampleRate = static_cast<std::uint16_t>(detail::sampleRates[fscod] >> rateShift);
    // The frame length follows the table rate and bitrate, whatever the shift.
    frameSize = detail::ac3FrameSizes[window[4]];
    if (frameSize == 0) {
        return false;
    }
    bitrate = static_cast<std::uint16_t>(detail::bitrates[frmsizecod >> 1] >> rateShift);
    samplesPerFrame = detail::blocksPerAc3Frame * detail::samplesPerBlock;
    return true;
}

inline bool Ac3FrameHeader::parseEac3(const std::uint8_t* window)
{
    kind = Kind::Eac3;
    strmtyp = window[2] >> 6;
    substreamid = (window[2] >> 3) & 0x7;
    const unsigned frmsiz = (window[2] & 0x7) << 8 | window[3];
    const unsigned fscod = window[4] >> 6;
    const unsigned code = (window[4] >> 4) & 0x3; // numblkscod, or fscod2 when fscod is 3
    acmod = (window[4] >> 1) & 0x7;
    lfeOn = (window[4] & 1) != 0;
    std::uint16_t blocks = detail::blocksPerAc3Frame;
    if (fscod == 3) {
        sampleRate = detail::halfSampleRates[code];
    } else {
        sampleRate = detail::sampleRates[fscod];
        blocks = detail::blocksByCode[code];
    }
    frameSize = static_cast<std::uint16_t>(2 * (frmsiz + 1));
    samplesPerFrame = static_cast<std::uint16_t>(blocks * detail::samplesPerBlock);
    constexpr unsigned reservedStreamType = 3;
    return strmtyp != reservedStreamType && sampleRate != 0 &&
           frameSize >= detail::minimumEac3FrameSize;
}

} // namespace sorvex
