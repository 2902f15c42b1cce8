/*
 * Feeds short byte sequences to Ac3FrameHeader and checks the fields it decodes. The parsing tests
 * start with the sync bytes and the coding mode, go on to the frame-size table and reserved codes,
 * and then cover how the bit stream id chooses between AC-3 and E-AC-3. The last two tests cover
 * matches and channelCount. Tables of cases are run in loops, with SCOPED_TRACE naming the row
 * that failed.
 */
#include "ac3/Ac3FrameHeader.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

// The header of a frame's first bytes, as many of them as given (up to the
// seven the header looks at).
Ac3FrameHeader parsed(const test::Bytes& bytes)
{
    Ac3FrameHeader header;
    // Zeroed, so bytes past a short input are 0, while the count given to parse says how many are
    // real.
    Ac3FrameHeader::Window window{};
    const std::size_t count = std::min(bytes.size(), window.size());
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), window.begin());
    header.parse(window, static_cast<std::uint32_t>(count));
    return header;
}

TEST(Ac3FrameHeader, DecodesSyncInformation)
{
    // Byte 4, 0x1C, is 00 011100 in binary: sample rate code 0 for 48 kHz and frmsizecod 28 for
    // 384 kbps. A frame of 1536 samples then takes 384000 * 1536 / 48000 / 8 = 1536 bytes. Bytes 2
    // and 3 are the checksum, high byte first.
    const Ac3FrameHeader header = parsed({0x0B, 0x77, 0x12, 0x34, 0x1C});
    EXPECT_TRUE(header.valid);
    EXPECT_EQ(48000, header.sampleRate);
    EXPECT_EQ(384, header.bitrate);
    EXPECT_EQ(1536, header.frameSize);
    EXPECT_EQ(0x1234, header.crc1);
    EXPECT_EQ((Ac3FrameHeader::SyncInfo{0x0B, 0x77, 0x12, 0x34, 0x1C}), header.syncInfo);
}

TEST(Ac3FrameHeader, CodingModeAndLfeFromByte6)
{
    // lfeon follows acmod and the 2-bit mix fields the mode has.
    struct Case {
        test::Bytes bytes;
        int acmod;
        bool lfeOn;
    };
    // Byte 5, 0x40, holds bit stream id 8 in its upper five bits, which makes these AC-3 headers.
    const test::Bytes sync = {0x0B, 0x77, 0, 0, 0x1C, 0x40};
    // acmod is the top three bits of byte 6, and the fields after it move lfeon. 0xE1 is 111 00 00
    // 1: mode 7, two mix fields, lfeon set. 0x30 is 001 1 0000: mode 1 has no mix field, so lfeon
    // follows at once.
    const Case cases[] = {
        {test::concat({sync, {0xE0}}), 7, false}, // 3/2: cmixlev, surmixlev, lfeon in bit 0
        {test::concat({sync, {0xE1}}), 7, true},
        {test::concat({sync, {0x40}}), 2, false}, // 2/0: dsurmod, then lfeon in bit 2
        {test::concat({sync, {0x44}}), 2, true},
        {test::concat({sync, {0x30}}), 1, true}, // 1/0: no mix field, lfeon in bit 4
        {test::concat({sync, {0x64}}), 3, true}, // 3/0: cmixlev, then lfeon in bit 2
        {test::concat({sync, {0xC4}}), 6, true}, // 2/2: surmixlev, then lfeon in bit 2
        {sync, 0, false},                        // the input ends before byte 6
        {{0x0B, 0x77, 0, 0, 0x1C}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bytes.size() << " bytes, byte 6 "
                                          << (c.bytes.size() > 6 ? int{c.bytes[6]} : -1));
        const Ac3FrameHeader header = parsed(c.bytes);
        // Inputs that end before byte 6 are valid too; their mode and lfeOn just stay at 0 and
        // false.
        EXPECT_TRUE(header.valid);
        EXPECT_EQ(c.acmod, header.acmod);
        EXPECT_EQ(c.lfeOn, header.lfeOn);
        EXPECT_EQ(1536, header.samplesPerFrame);
    }
}

TEST(Ac3FrameHeader, DoesNotTestTheSyncWord)
{
    // Byte 4 of 0 is itself a good code pair: 48 kHz and 32 kbps, hence 128 bytes. A valid header
    // therefore does not show that a sync word was there.
    const Ac3FrameHeader header = parsed({0, 0, 0, 0, 0});
    EXPECT_TRUE(header.valid);
    EXPECT_EQ(48000, header.sampleRate);
    EXPECT_EQ(32, header.bitrate);
    EXPECT_EQ(128, header.frameSize);
}

// Rows of the A/52 frame-size code table, in bytes.
struct SizeRow {
    std::uint8_t frmsizecod;
    std::uint16_t kbps;
    std::uint16_t size48;
    std::uint16_t size44;
    std::uint16_t size32;
};

TEST(Ac3FrameHeader, FrameSizesFollowTheA52Table)
{
    // Two neighbouring codes share a bitrate and differ only at 44.1 kHz, where a frame does not
    // fill a whole number of 16-bit words. At 384 kbps it would need about 1671.8 bytes, so code
    // 28 gives 1670 and code 29 gives 1672.
    const SizeRow rows[] = {
        {0, 32, 128, 138, 192},      {1, 32, 128, 140, 192},      {2, 40, 160, 174, 240},
        {9, 64, 256, 280, 384},      {16, 128, 512, 556, 768},    {28, 384, 1536, 1670, 2304},
        {29, 384, 1536, 1672, 2304}, {30, 448, 1792, 1950, 2688}, {36, 640, 2560, 2786, 3840},
        {37, 640, 2560, 2788, 3840},
    };
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.frmsizecod));
        // Pairs each sample rate code with the size expected at that rate: 0 is 48 kHz, 1 is 44.1
        // kHz and 2 is 32 kHz.
        const std::pair<std::uint8_t, std::uint16_t> rates[] = {
            {0, row.size48}, {1, row.size44}, {2, row.size32}};
        for (const auto& [fscod, size] : rates) {
            SCOPED_TRACE(static_cast<int>(fscod));
            const Ac3FrameHeader header = parsed(test::syncInfo(fscod, row.frmsizecod));
            EXPECT_TRUE(header.valid);
            EXPECT_EQ(row.kbps, header.bitrate);
            EXPECT_EQ(size, header.frameSize);
        }
    }
}

TEST(Ac3FrameHeader, ReservedCodesAreInvalid)
{
    struct Case {
        const char* what;
        std::uint8_t byte4;
        std::uint16_t sampleRate;
    };
    // The top two bits of byte 4 are the rate code and the lower six are frmsizecod. 0xC0 has the
    // reserved rate code 3; 0x67 is 01 100111, 44.1 kHz with code 39. The table ends at code 37.
    const Case cases[] = {
        {"reserved sample rate", 0xC0, 0},        {"reserved sample rate, frmsizecod 28", 0xDC, 0},
        {"frmsizecod 38", 0x26, 48000},           {"frmsizecod 39 at 44.1 kHz", 0x67, 44100},
        {"frmsizecod 63 at 32 kHz", 0xBF, 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ac3FrameHeader header;
        // Byte 5 gives bit stream id 8 and all seven bytes are present, so only byte 4 can make
        // parse fail.
        EXPECT_FALSE(header.parse({0x0B, 0x77, 0, 0, c.byte4, 0x40, 0x40}, 7));
        EXPECT_FALSE(header.valid);
        // The sample rate is kept when only the size code is bad, while bitrate and frame size are
        // 0 in each case.
        EXPECT_EQ(c.sampleRate, header.sampleRate);
        EXPECT_EQ(0, header.bitrate);
        EXPECT_EQ(0, header.frameSize);
    }
}

// The bit stream id in byte 5 selects the syntax: AC-3 up to 10 (9 and 10 at
// half and quarter rate), E-AC-3 from 11 to 16, nothing past that.
TEST(Ac3FrameHeader, BitStreamIdSelectsTheSyntax)
{
    using Kind = Ac3FrameHeader::Kind;
    struct Case {
        const char* what;
        test::Bytes bytes;
        bool valid;
        Kind kind;
        std::uint16_t sampleRate;
        // Expected as 0 for E-AC-3 frames, which carry a frame size but no bitrate code.
        std::uint16_t bitrate;
        std::uint16_t frameSize;
        std::uint16_t samplesPerFrame;
        // Equals samplesPerFrame for AC-3 and for substream 0 of an independent or converted
        // stream. Dependent frames and other independent substreams give 0, so adding up this
        // value counts each stretch of time once.
        std::uint16_t timelineSamples;
    };
    using test::ac3Frame;
    using test::eac3Frame;
    // The braces given to eac3Frame hold stream type, substream id, rate code, block code and
    // frame size in bytes. Block codes 0 to 3 mean 1, 2, 3 and 6 blocks of 256 samples, so code 1
    // gives 512. With rate code 3 the fourth number is fscod2 instead, and the frame has six
    // blocks. For AC-3, ids 9 and 10 divide rate and bitrate alike, which leaves the frame size as
    // it was: 640 kbps at 32 kHz becomes 160 kbps at 8 kHz, still 3840 bytes.
    const Case cases[] = {
        {"AC-3, bsid 6", ac3Frame(test::k48k384, 2, false, 6), true, Kind::Ac3, 48000, 384, 1536,
         1536, 1536},
        {"AC-3, bsid 8", ac3Frame(test::k48k384, 2, false, 8), true, Kind::Ac3, 48000, 384, 1536,
         1536, 1536},
        {"half rate, bsid 9", ac3Frame(test::k48k384, 2, false, 9), true, Kind::Ac3, 24000, 192,
         1536, 1536, 1536},
        {"half rate at 44.1 kHz", ac3Frame(test::k44k384Odd, 2, false, 9), true, Kind::Ac3, 22050,
         192, 1672, 1536, 1536},
        {"quarter rate, bsid 10", ac3Frame(test::k32k640, 2, false, 10), true, Kind::Ac3, 8000, 160,
         3840, 1536, 1536},
        {"E-AC-3, bsid 11", eac3Frame({0, 0, 0, 3, 1024}, 2, false, 11), true, Kind::Eac3, 48000, 0,
         1024, 1536, 1536},
        {"E-AC-3, bsid 16", eac3Frame({0, 0, 0, 3, 1024}), true, Kind::Eac3, 48000, 0, 1024, 1536,
         1536},
        {"one block", eac3Frame({0, 0, 0, 0, 200}), true, Kind::Eac3, 48000, 0, 200, 256, 256},
        {"two blocks", eac3Frame({0, 0, 1, 1, 400}), true, Kind::Eac3, 44100, 0, 400, 512, 512},
        {"three blocks", eac3Frame({0, 0, 2, 2, 600}), true, Kind::Eac3, 32000, 0, 600, 768, 768},
        {"fscod2 0", eac3Frame({0, 0, 3, 0, 512}), true, Kind::Eac3, 24000, 0, 512, 1536, 1536},
        {"fscod2 1", eac3Frame({0, 0, 3, 1, 512}), true, Kind::Eac3, 22050, 0, 512, 1536, 1536},
        {"fscod2 2", eac3Frame({0, 0, 3, 2, 512}), true, Kind::Eac3, 16000, 0, 512, 1536, 1536},
        {"largest frame", eac3Frame({0, 0, 0, 3, 4096}), true, Kind::Eac3, 48000, 0, 4096, 1536,
         1536},
        {"smallest frame", eac3Frame({0, 0, 0, 3, 6}), true, Kind::Eac3, 48000, 0, 6, 1536, 1536},
        {"dependent substream", eac3Frame({1, 0, 0, 3, 512}), true, Kind::Eac3, 48000, 0, 512, 1536,
         0},
        {"independent substream 1", eac3Frame({0, 1, 0, 3, 512}), true, Kind::Eac3, 48000, 0, 512,
         1536, 0},
        // substreamid is three bits: 4 to 7 are not substream 0.
        {"independent substream 4", eac3Frame({0, 4, 0, 3, 512}), true, Kind::Eac3, 48000, 0, 512,
         1536, 0},
        {"independent substream 7", eac3Frame({0, 7, 0, 3, 512}), true, Kind::Eac3, 48000, 0, 512,
         1536, 0},
        {"converted from AC-3, substream 0", eac3Frame({2, 0, 0, 3, 512}), true, Kind::Eac3, 48000,
         0, 512, 1536, 1536},
        {"fscod2 3", eac3Frame({0, 0, 3, 3, 512}), false, Kind::Eac3, 0, 0, 0, 0, 0},
        {"strmtyp 3", eac3Frame({3, 0, 0, 3, 512}), false, Kind::Eac3, 48000, 0, 0, 0, 0},
        {"frame under 6 bytes", eac3Frame({0, 0, 0, 3, 4}), false, Kind::Eac3, 48000, 0, 0, 0, 0},
        {"bsid 17", eac3Frame({0, 0, 0, 3, 512}, 2, false, 17), false, Kind::Eac3, 0, 0, 0, 0, 0},
        {"bsid 31", ac3Frame(test::k48k384, 2, false, 31), false, Kind::Eac3, 0, 0, 0, 0, 0},
        // 0B 77 30 FF 36: as AC-3 at 48 kHz with frmsizecod 54, invalid.
        {"E-AC-3 bytes without byte 5",
         {0x0B, 0x77, 0x30, 0xFF, 0x36},
         false,
         Kind::Ac3,
         0,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ac3FrameHeader header = parsed(c.bytes);
        EXPECT_EQ(c.valid, header.valid);
        EXPECT_EQ(c.kind, header.kind);
        // A rejected header may still hold a sample rate, so the rate is compared for valid ones
        // only. The other fields are checked either way.
        if (c.valid) {
            EXPECT_EQ(c.sampleRate, header.sampleRate);
        }
        EXPECT_EQ(c.bitrate, header.bitrate);
        EXPECT_EQ(c.frameSize, header.frameSize);
        EXPECT_EQ(c.samplesPerFrame, header.samplesPerFrame);
        EXPECT_EQ(c.timelineSamples, header.timelineSamples());
    }
}

TEST(Ac3FrameHeader, EAc3CodingModeAndLfeFromByte4)
{
    // Runs through all eight modes with lfeOn off and on, since E-AC-3 keeps both in byte 4 rather
    // than byte 6.
    for (int acmod = 0; acmod < 8; ++acmod) {
        for (const bool lfeOn : {false, true}) {
            SCOPED_TRACE(::testing::Message() << acmod << lfeOn);
            const Ac3FrameHeader header = parsed(test::eac3Frame({0, 0, 0, 3, 512}, acmod, lfeOn));
            EXPECT_EQ(acmod, header.acmod);
            EXPECT_EQ(lfeOn, header.lfeOn);
            // E-AC-3 has no crc1; its bytes 2 and 3 hold stream type, substream id and frame size,
            // which must not show up as a checksum.
            EXPECT_EQ(0, header.crc1);
        }
    }
}

TEST(Ac3FrameHeader, MatchesComparesValidityAndSampleRateAlone)
{
    Ac3FrameHeader reference = parsed(test::syncInfo(0, 28));
    // Gives the reference a coding mode of its own, which the next comparison has to ignore.
    reference.acmod = 2;
    // Code 36 means 640 kbps and 2560 bytes against 384 kbps and 1536, yet the headers match
    // because both are valid AC-3 at 48 kHz.
    EXPECT_TRUE(reference.matches(parsed(test::syncInfo(0, 36, 0xFFFF))));
    EXPECT_FALSE(reference.matches(parsed(test::syncInfo(1, 28))));
    // Code 40 lies past the table, so this header is invalid and does not match even though its
    // rate is 48 kHz.
    EXPECT_FALSE(reference.matches(parsed(test::syncInfo(0, 40))));
    // Another kind at the same rate.
    EXPECT_FALSE(reference.matches(parsed(test::eac3Frame({0, 0, 0, 3, 512}))));
    const Ac3FrameHeader eac3 = parsed(test::eac3Frame({0, 0, 0, 3, 512}));
    // Stream type, substream, block count and frame size all differ here; kind and sample rate are
    // equal, and that is enough.
    EXPECT_TRUE(eac3.matches(parsed(test::eac3Frame({1, 2, 0, 0, 100}))));
    EXPECT_FALSE(eac3.matches(parsed(test::ac3Frame(test::k48k384))));
}

TEST(Ac3FrameHeader, ChannelCountIsFullBandwidthChannels)
{
    // Mode 0 is two separate mono channels, hence 2. The values 8 and -1 lie outside the three-bit
    // range and must give 0 rather than read past a table.
    const std::pair<int, int> expected[] = {{0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 3},
                                            {5, 4}, {6, 4}, {7, 5}, {8, 0}, {-1, 0}};
    for (const auto& [acmod, channels] : expected) {
        SCOPED_TRACE(acmod);
        Ac3FrameHeader header;
        header.acmod = acmod;
        // Switched on for every mode, so a count that included the low-frequency channel would be
        // one too high and fail.
        header.lfeOn = true;
        EXPECT_EQ(channels, header.channelCount());
    }
}

} // namespace
} // namespace sorvex
