#include "riff/Ac3WavWriter.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

using test::Bytes;
using test::TempDir;

Ac3FrameHeader reference(std::uint16_t sampleRate, int acmod, bool lfeOn)
{
    Ac3FrameHeader header;
    header.valid = true;
    header.sampleRate = sampleRate;
    header.acmod = acmod;
    header.lfeOn = lfeOn;
    header.samplesPerFrame = 1536;
    return header;
}

TEST(Ac3WavWriter, WritesTheEightyByteHeader)
{
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    writer.setStreamInfo(reference(48000, 2, false));
    writer.formatChunk().blockAlign = 1792;
    writer.formatChunk().averageBytesPerSecond = 56000;
    EXPECT_EQ(80u, writer.writeHeaders(179200, 153600, /*fromStart=*/false));
    writer.close();
    const Bytes expected = {
        'R',  'I',  'F',  'F',  0x48, 0xBC, 0x02, 0x00, 'W', 'A', 'V', 'E', // 179200 + 72
        'f',  'm',  't',  ' ',  0x28, 0x00, 0x00, 0x00,                     // 40
        0xFE, 0xFF,                                                         // extensible
        0x02, 0x00,                                                         // channels
        0x80, 0xBB, 0x00, 0x00,                                             // 48000 Hz
        0xC0, 0xDA, 0x00, 0x00,                                             // 56000 bytes/s
        0x00, 0x07,                                                         // block align 1792
        0x00, 0x00,                                                         // bits per sample
        0x16, 0x00,                                                         // extension 22
        0x00, 0x06,                                                         // 1536 samples/block
        0x03, 0x00, 0x00, 0x00,                                             // FL FR
        0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,                     // AC-3 sub-format
        0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA, 'f', 'a', 'c', 't',
        0x04, 0x00, 0x00, 0x00, 0x00, 0x58, 0x02, 0x00, // 153600
        'd',  'a',  't',  'a',  0x00, 0xBC, 0x02, 0x00, // 179200
    };
    EXPECT_BYTES_EQ(expected, test::readFile(name));
}

TEST(Ac3WavWriter, EAc3StreamGetsItsSubFormatAndSamplesPerFrame)
{
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    Ac3FrameHeader header = reference(32000, 7, true);
    header.kind = Ac3FrameHeader::Kind::Eac3;
    header.samplesPerFrame = 256;
    writer.setStreamInfo(header);
    writer.writeHeaders(0, 0, /*fromStart=*/false);
    writer.close();
    const Bytes file = test::readFile(name);
    ASSERT_EQ(80u, file.size());
    EXPECT_BYTES_EQ((Bytes{0x06, 0x00, 0x00, 0x7D, 0x00, 0x00}),
                    Bytes(file.begin() + 22, file.begin() + 28)); // 5.1 at 32000 Hz
    EXPECT_BYTES_EQ((Bytes{0x00, 0x01, 0x3F, 0x00, 0x00, 0x00,    // 256 samples, FL FR FC LFE BL BR
                           0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42, // E-AC-3 sub-format
                           0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}),
                    Bytes(file.begin() + 38, file.begin() + 60));
}

TEST(Ac3WavWriter, EmptyStreamHeader)
{
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    EXPECT_EQ(80u, writer.writeHeaders(0, 0, /*fromStart=*/false));
    writer.close();
    const Bytes file = test::readFile(name);
    ASSERT_EQ(80u, file.size());
    EXPECT_BYTES_EQ((Bytes{0x48, 0, 0, 0}), Bytes(file.begin() + 4, file.begin() + 8));
    EXPECT_BYTES_EQ((Bytes{0x28, 0, 0, 0}), Bytes(file.begin() + 16, file.begin() + 20));
    EXPECT_BYTES_EQ((Bytes{0, 6}), Bytes(file.begin() + 38, file.begin() + 40));
    EXPECT_BYTES_EQ((Bytes{0, 0, 0, 0}), Bytes(file.begin() + 68, file.begin() + 72));
    EXPECT_BYTES_EQ((Bytes{'d', 'a', 't', 'a', 0, 0, 0, 0}), Bytes(file.begin() + 72, file.end()));
}

TEST(Ac3WavWriter, HeadersFromStartRewriteTheFirstEightyBytes)
{
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    const Bytes filler(100, 0xEE);
    writer.writeData(filler.data(), 100);
    writer.writeHeaders(20, 1536, /*fromStart=*/true);
    const Bytes next = {0x0B};
    writer.writeData(next.data(), 1);
    writer.close();
    const Bytes file = test::readFile(name);
    ASSERT_EQ(100u, file.size());
    EXPECT_BYTES_EQ((Bytes{'R', 'I', 'F', 'F', 92, 0, 0, 0}),
                    Bytes(file.begin(), file.begin() + 8));
    EXPECT_BYTES_EQ((Bytes{'d', 'a', 't', 'a', 20, 0, 0, 0, 0x0B, 0xEE}),
                    Bytes(file.begin() + 72, file.begin() + 82));
}

// Channels (bytes 22-23) and channel mask (bytes 40-43) for each coding mode.
struct SpeakerCase {
    const char* name;
    int acmod;
    bool lfeOn;
    Bytes channels;
    Bytes mask;
};

void PrintTo(const SpeakerCase& c, std::ostream* out)
{
    *out << c.name;
}

class Ac3WavWriterSpeakers : public ::testing::TestWithParam<SpeakerCase> {};

TEST_P(Ac3WavWriterSpeakers, ChannelsAndMaskFollowTheCodingMode)
{
    const SpeakerCase& c = GetParam();
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    writer.setStreamInfo(reference(44100, c.acmod, c.lfeOn));
    writer.writeHeaders(0, 0, /*fromStart=*/false);
    writer.close();
    const Bytes file = test::readFile(name);
    ASSERT_EQ(80u, file.size());
    EXPECT_BYTES_EQ(c.channels, Bytes(file.begin() + 22, file.begin() + 24));
    EXPECT_BYTES_EQ((Bytes{0x44, 0xAC, 0, 0}), Bytes(file.begin() + 24, file.begin() + 28));
    EXPECT_BYTES_EQ(c.mask, Bytes(file.begin() + 40, file.begin() + 44));
}

INSTANTIATE_TEST_SUITE_P(
    , Ac3WavWriterSpeakers,
    ::testing::Values(SpeakerCase{"DualMono", 0, false, {2, 0}, {0x00, 0x06, 0, 0}},
                      SpeakerCase{"Mono", 1, false, {1, 0}, {0x04, 0x00, 0, 0}},
                      SpeakerCase{"Stereo", 2, false, {2, 0}, {0x03, 0x00, 0, 0}},
                      SpeakerCase{"ThreeFront", 3, false, {3, 0}, {0x07, 0x00, 0, 0}},
                      SpeakerCase{"TwoOne", 4, false, {3, 0}, {0x03, 0x01, 0, 0}},
                      SpeakerCase{"ThreeOne", 5, false, {4, 0}, {0x07, 0x01, 0, 0}},
                      SpeakerCase{"Quad", 6, false, {4, 0}, {0x33, 0x00, 0, 0}},
                      SpeakerCase{"ThreeTwo", 7, false, {5, 0}, {0x37, 0x00, 0, 0}},
                      SpeakerCase{"DualMonoLfe", 0, true, {3, 0}, {0x08, 0x06, 0, 0}},
                      SpeakerCase{"MonoLfe", 1, true, {2, 0}, {0x0C, 0x00, 0, 0}},
                      SpeakerCase{"StereoLfe", 2, true, {3, 0}, {0x0B, 0x00, 0, 0}},
                      SpeakerCase{"ThreeFrontLfe", 3, true, {4, 0}, {0x0F, 0x00, 0, 0}},
                      SpeakerCase{"TwoOneLfe", 4, true, {4, 0}, {0x0B, 0x01, 0, 0}},
                      SpeakerCase{"ThreeOneLfe", 5, true, {5, 0}, {0x0F, 0x01, 0, 0}},
                      SpeakerCase{"QuadLfe", 6, true, {5, 0}, {0x3B, 0x00, 0, 0}},
                      SpeakerCase{"FivePointOne", 7, true, {6, 0}, {0x3F, 0x00, 0, 0}},
                      SpeakerCase{"OutOfRange", 8, true, {0, 0}, {0, 0, 0, 0}},
                      SpeakerCase{"Negative", -1, false, {0, 0}, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ac3WavWriter, TotalsFitUpToTheLast32BitValue)
{
    struct Case {
        const char* what;
        std::uint64_t dataSize;
        std::uint64_t sampleCount;
        bool fits;
    };
    // The RIFF size is the data size + 72: 4294967223 + 72 is 0xFFFFFFFF.
    const Case cases[] = {
        {"largest data size", 4294967223, 0, true},
        {"one data byte more", 4294967224, 0, false},
        {"largest sample count", 0, 4294967295, true},
        {"one sample more", 0, 4294967296, false},
        {"both largest", 4294967223, 4294967295, true},
        {"data size wrapping to a small RIFF size", 0xFFFFFFFFFFFFFFB8, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Ac3WavWriter::Totals> totals =
            Ac3WavWriter::fitTotals(c.dataSize, c.sampleCount);
        ASSERT_EQ(c.fits, totals.has_value());
        if (c.fits) {
            EXPECT_EQ(c.dataSize, totals->dataSize);
            EXPECT_EQ(c.sampleCount, totals->sampleCount);
        }
    }
}

} // namespace
} // namespace sorvex
