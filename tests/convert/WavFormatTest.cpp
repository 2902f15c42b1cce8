// What the format chunk takes of a stream's reference frame.
#include "convert/WavFormat.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

using test::Bytes;

// Filled in by hand and not parsed, so that acmod can take values its three bits in a stream
// cannot hold, such as 8 and -1.
Ac3FrameHeader reference(Ac3FrameHeader::Kind kind, int acmod, bool lfeOn)
{
    Ac3FrameHeader header;
    header.kind = kind;
    header.valid = true;
    header.sampleRate = 44100;
    header.acmod = acmod;
    header.lfeOn = lfeOn;
    // E-AC-3 gets two blocks of 256 samples instead of six, so that a writer which assumed 1536
    // for both kinds would be caught.
    header.samplesPerFrame = kind == Ac3FrameHeader::Kind::Eac3 ? 512 : 1536;
    return header;
}

// Channels and channel mask for each coding mode, the LFE channel counted
// and placed when the frame has one.
struct SpeakerCase {
    const char* name;
    int acmod;
    bool lfeOn;
    std::uint16_t channels;
    std::uint32_t mask;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SpeakerCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const SpeakerCase& c, std::ostream* out)
{
    *out << c.name;
}

class Speakers : public ::testing::TestWithParam<SpeakerCase> {};

TEST_P(Speakers, ChannelsAndMaskFollowTheCodingMode)
{
    const SpeakerCase& c = GetParam();
    // The coding mode means the same in both kinds, so one expected row serves for the two.
    for (const auto kind : {Ac3FrameHeader::Kind::Ac3, Ac3FrameHeader::Kind::Eac3}) {
        const Ac3WavWriter::StreamInfo stream = streamInfoOf(reference(kind, c.acmod, c.lfeOn));
        EXPECT_EQ(c.channels, stream.channels);
        EXPECT_EQ(c.mask, stream.channelMask);
        EXPECT_EQ(44100u, stream.sampleRate);
    }
}

// An LFE channel adds one to the count and 0x008 to the mask: ThreeTwo with 5 and 0x037 becomes
// FivePointOne with 6 and 0x03F. A mode out of range gives no channels even with the LFE on, 0 and
// not 1.
INSTANTIATE_TEST_SUITE_P(
    , Speakers,
    ::testing::Values(
        SpeakerCase{"DualMono", 0, false, 2, 0x600}, SpeakerCase{"Mono", 1, false, 1, 0x004},
        SpeakerCase{"Stereo", 2, false, 2, 0x003}, SpeakerCase{"ThreeFront", 3, false, 3, 0x007},
        SpeakerCase{"TwoOne", 4, false, 3, 0x103}, SpeakerCase{"ThreeOne", 5, false, 4, 0x107},
        SpeakerCase{"Quad", 6, false, 4, 0x033}, SpeakerCase{"ThreeTwo", 7, false, 5, 0x037},
        SpeakerCase{"DualMonoLfe", 0, true, 3, 0x608}, SpeakerCase{"MonoLfe", 1, true, 2, 0x00C},
        SpeakerCase{"StereoLfe", 2, true, 3, 0x00B},
        SpeakerCase{"ThreeFrontLfe", 3, true, 4, 0x00F},
        SpeakerCase{"TwoOneLfe", 4, true, 4, 0x10B}, SpeakerCase{"ThreeOneLfe", 5, true, 5, 0x10F},
        SpeakerCase{"QuadLfe", 6, true, 5, 0x03B}, SpeakerCase{"FivePointOne", 7, true, 6, 0x03F},
        SpeakerCase{"OutOfRange", 8, true, 0, 0}, SpeakerCase{"Negative", -1, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavFormat, KindGivesTheSubFormatAndSamplesPerFrame)
{
    // {E06D802C-DB46-11CF-B4D1-00805F6CBBEA} and
    // {A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}, in the GUID byte layout.
    const Bytes ac3 = {0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                       0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
    // The first three GUID fields are stored low byte first, the last eight bytes as written:
    // A7FB87AF becomes AF 87 FB A7, and 2D02 becomes 02 2D.
    const Bytes eac3 = {0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42,
                        0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD};
    const Ac3WavWriter::StreamInfo fromAc3 =
        streamInfoOf(reference(Ac3FrameHeader::Kind::Ac3, 2, false));
    EXPECT_BYTES_EQ(ac3, Bytes(fromAc3.subFormat.begin(), fromAc3.subFormat.end()));
    EXPECT_EQ(1536, fromAc3.samplesPerFrame);
    const Ac3WavWriter::StreamInfo fromEac3 =
        streamInfoOf(reference(Ac3FrameHeader::Kind::Eac3, 2, false));
    EXPECT_BYTES_EQ(eac3, Bytes(fromEac3.subFormat.begin(), fromEac3.subFormat.end()));
    // Taken from the header, where reference() put it, and not from a constant of the kind.
    EXPECT_EQ(512, fromEac3.samplesPerFrame);
}

} // namespace
} // namespace sorvex
