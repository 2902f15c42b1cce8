#include "ac3/Ac3Reader.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

using test::ac3Frame;
using test::Bytes;
using test::concat;
using test::junk;

class Ac3ReaderTest : public ::testing::Test {
protected:
    Ac3Reader& open(const Bytes& contents)
    {
        test::writeFile(dir.file("in.ac3"), contents);
        reader = std::make_unique<Ac3Reader>(dir.file("in.ac3"), StdioFile::ModeRead);
        return *reader;
    }

    test::TempDir dir;
    std::unique_ptr<Ac3Reader> reader;
};

TEST_F(Ac3ReaderTest, WalksContiguousFrames)
{
    Ac3Reader& r = open(test::repeatFrame(ac3Frame(test::k48k384), 3));
    for (const std::int64_t position : {5, 1541, 3077}) {
        SCOPED_TRACE(position);
        ASSERT_TRUE(r.findSync());
        EXPECT_EQ(position, r.tell());
        EXPECT_TRUE(r.currentHeader().valid);
        EXPECT_TRUE(r.acceptFrame());
        EXPECT_EQ(1536, r.skipFrame());
        EXPECT_EQ(position + 1531, r.tell());
    }
    EXPECT_FALSE(r.findSync());
}

TEST_F(Ac3ReaderTest, SearchesPastLeadingBytes)
{
    Ac3Reader& r = open(concat({Bytes(100, 0), ac3Frame(test::k48k384)}));
    ASSERT_TRUE(r.findSync());
    EXPECT_EQ(105, r.tell());
}

TEST_F(Ac3ReaderTest, FrameCutShortReportsTheBytesPresent)
{
    const Bytes frame = ac3Frame(test::k48k384);
    Ac3Reader& r = open(concat({frame, Bytes(frame.begin(), frame.begin() + 700)}));
    ASSERT_TRUE(r.findSync());
    r.currentHeader();
    EXPECT_EQ(1536, r.skipFrame());
    ASSERT_TRUE(r.findSync());
    r.currentHeader();
    EXPECT_EQ(700, r.skipFrame());
    EXPECT_EQ(2236, r.tell());
    EXPECT_FALSE(r.findSync());
}

TEST_F(Ac3ReaderTest, FrameOfAnotherSampleRateIsSkippedByItsOwnSize)
{
    const Bytes a = ac3Frame(test::k48k384);
    Ac3Reader& r = open(concat({a, ac3Frame(test::k44k384Odd), a}));
    ASSERT_TRUE(r.findSync());
    r.currentHeader();
    ASSERT_TRUE(r.acceptFrame());
    r.skipFrame();

    ASSERT_TRUE(r.findSync());
    EXPECT_EQ(44100, r.currentHeader().sampleRate);
    EXPECT_FALSE(r.matchesReference());
    EXPECT_FALSE(r.acceptFrame());
    EXPECT_EQ(1u, r.acceptedFrames());
    EXPECT_EQ(384u, r.bitrateSum());
    EXPECT_EQ((std::set<std::uint16_t>{384}), r.bitrateSet());
    EXPECT_EQ(1672, r.skipFrame());
    EXPECT_EQ(1536 + 1672, r.tell());

    ASSERT_TRUE(r.findSync());
    r.currentHeader();
    EXPECT_TRUE(r.acceptFrame());
}

TEST_F(Ac3ReaderTest, AverageBitrate)
{
    struct Case {
        const char* what;
        std::vector<test::FrameKind> frames;
        std::set<std::uint16_t> bitrates;
        std::uint64_t sum;
        std::uint32_t average;
    };
    const Case cases[] = {
        {"constant", {test::k48k448, test::k48k448}, {448}, 896, 448000},
        {"variable", {test::k48k448, test::k48k448, test::k48k384}, {384, 448}, 1280, 426666},
        {"none", {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes contents;
        for (const test::FrameKind& kind : c.frames) {
            contents = concat({contents, ac3Frame(kind)});
        }
        Ac3Reader& r = open(contents);
        while (r.findSync()) {
            r.currentHeader();
            r.acceptFrame();
            r.skipFrame();
        }
        r.computeAverageBitrate();
        EXPECT_EQ(c.bitrates, r.bitrateSet());
        EXPECT_EQ(c.frames.size(), r.acceptedFrames());
        EXPECT_EQ(c.sum, r.bitrateSum());
        EXPECT_EQ(c.average, r.averageBitrate());
    }
}

TEST_F(Ac3ReaderTest, CurrentHeaderSearchesPastAnInvalidHeader)
{
    Ac3Reader& r = open(concat({{0x0B, 0x77, 0x00, 0x00, 0xC0}, ac3Frame(test::k48k384)}));
    ASSERT_TRUE(r.findSync());
    EXPECT_EQ(5, r.tell());
    const Ac3FrameHeader& header = r.currentHeader();
    EXPECT_TRUE(header.valid);
    EXPECT_EQ(1536, header.frameSize);
    EXPECT_EQ(10, r.tell());
}

TEST_F(Ac3ReaderTest, CurrentHeaderIsInvalidWhenTheInputEndsDuringTheSearch)
{
    Ac3Reader& r = open({0x0B, 0x77, 0x00, 0x00, 0xC0, 0x00, 0x00});
    ASSERT_TRUE(r.findSync());
    EXPECT_FALSE(r.currentHeader().valid);
    EXPECT_FALSE(r.findSync());
}

TEST_F(Ac3ReaderTest, FirstAcceptedFrameSetsTheReference)
{
    for (int acmod = 0; acmod < 8; ++acmod) {
        for (const bool lfeOn : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "acmod " << acmod << " lfe " << lfeOn);
            Ac3Reader& r = open(concat(
                {ac3Frame(test::k48k448, acmod, lfeOn), ac3Frame(test::k48k384, 7, !lfeOn)}));
            ASSERT_TRUE(r.findSync());
            r.currentHeader();
            EXPECT_TRUE(r.acceptFrame());
            EXPECT_EQ(5, r.tell());
            EXPECT_EQ(acmod, r.referenceHeader().acmod);
            EXPECT_EQ(lfeOn, r.referenceHeader().lfeOn);
            EXPECT_EQ(1792, r.referenceHeader().frameSize);
            r.skipFrame();
            ASSERT_TRUE(r.findSync());
            r.currentHeader();
            EXPECT_TRUE(r.acceptFrame());
            EXPECT_EQ(acmod, r.referenceHeader().acmod);
            EXPECT_EQ(1792, r.referenceHeader().frameSize);
        }
    }
}

TEST_F(Ac3ReaderTest, CodingModeByteAsWritten)
{
    // Byte 6 of 0xE0: acmod 7, no LFE; 0x40: acmod 2, no LFE; 0xE1: 3/2 with LFE.
    struct Case {
        std::uint8_t byte6;
        int acmod;
        bool lfeOn;
    };
    for (const Case& c :
         {Case{0xE0, 7, false}, Case{0x40, 2, false}, Case{0xE1, 7, true}, Case{0x30, 1, true}}) {
        SCOPED_TRACE(static_cast<int>(c.byte6));
        Bytes frame = ac3Frame(test::k48k384);
        frame[6] = c.byte6;
        Ac3Reader& r = open(frame);
        ASSERT_TRUE(r.findSync());
        r.currentHeader();
        r.acceptFrame();
        EXPECT_EQ(c.acmod, r.referenceHeader().acmod);
        EXPECT_EQ(c.lfeOn, r.referenceHeader().lfeOn);
    }
}

TEST_F(Ac3ReaderTest, RewindClearsTheWindow)
{
    // Without clearing, the trailing 0x0B of the first pass and the leading
    // 0x77 of the file would make a sync word at offset 0 of the second pass.
    Ac3Reader& r = open(concat({{0x77, 0x00, 0x00, 0x00}, ac3Frame(test::k48k384), {0x0B}}));
    while (r.findSync()) {
        r.currentHeader();
        r.acceptFrame();
        r.skipFrame();
    }
    EXPECT_TRUE(r.rewind());
    ASSERT_TRUE(r.findSync());
    EXPECT_EQ(9, r.tell());
}

TEST_F(Ac3ReaderTest, ReadFramePayloadReadsTheRestOfTheFrame)
{
    const Bytes frame = ac3Frame(test::k48k384);
    for (const std::uint32_t capacity : {5000u, 1000u}) {
        SCOPED_TRACE(capacity);
        Ac3Reader& r = open(test::repeatFrame(frame, 2));
        ASSERT_TRUE(r.findSync());
        r.currentHeader();
        Bytes buffer(5000, 0);
        const std::uint32_t expected = std::min(1531u, capacity);
        EXPECT_EQ(expected, r.readFramePayload(buffer.data(), capacity));
        EXPECT_BYTES_EQ(Bytes(frame.begin() + 5, frame.begin() + 5 + expected),
                        Bytes(buffer.begin(), buffer.begin() + expected));
        EXPECT_EQ(5 + expected, r.tell());
    }
    Ac3Reader& r = open(test::repeatFrame(frame, 2));
    ASSERT_TRUE(r.findSync());
    r.currentHeader();
    Bytes buffer(5000, 0);
    r.readFramePayload(buffer.data(), 5000);
    ASSERT_TRUE(r.findSync());
    EXPECT_EQ(1541, r.tell());
}

TEST_F(Ac3ReaderTest, MissingInputThrowsTheOpenMessage)
{
    try {
        Ac3Reader r(dir.file("none.ac3"), StdioFile::ModeRead);
        FAIL() << "opened";
    } catch (const std::string& message) {
        EXPECT_EQ("Can't open stdio file \"" + dir.file("none.ac3") + "\" in mode \"rb\"", message);
    }
}

} // namespace
} // namespace sorvex
