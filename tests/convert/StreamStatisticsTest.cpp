// What a deciding walk counts of its stream: the totals, the average
// bitrate, and the frames of other streams it leaves out.
#include "convert/StreamStatistics.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

// A frame as a walk meets it, from a fixture's bytes.
WalkedFrame met(const test::Bytes& bytes, bool accepted, bool checked = false)
{
    WalkedFrame frame;
    frame.header.parse(bytes.data(), 7);
    frame.span = frame.header.frameSize;
    frame.accepted = accepted;
    frame.checked = checked;
    return frame;
}

TEST(StreamStatistics, AverageBitrate)
{
    struct Case {
        const char* what;
        std::vector<test::FrameKind> frames;
        std::set<std::uint16_t> bitrates;
        std::uint32_t average;
    };
    const Case cases[] = {
        {"constant", {test::k48k448, test::k48k448}, {448}, 448000},
        {"variable", {test::k48k448, test::k48k448, test::k48k384}, {384, 448}, 426666},
        {"none", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamStatistics counted;
        for (const test::FrameKind& kind : c.frames) {
            counted.count(met(test::ac3Frame(kind), true));
        }
        const Ac3FrameHeader reference =
            c.frames.empty() ? Ac3FrameHeader() : met(test::ac3Frame(c.frames[0]), true).header;
        EXPECT_EQ(c.bitrates, counted.bitrateSet());
        EXPECT_EQ(c.frames.size(), counted.acceptedFrames());
        EXPECT_EQ(c.average, counted.averageBitrate(reference));
    }
}

// Frames left out are those of other streams whose check words hold; what
// a walk of another stream inherits of the frames before its first counts
// the frames this walk accepted among them, and nothing else of theirs.
TEST(StreamStatistics, FramesLeftOut)
{
    const test::Bytes frame48 = test::ac3Frame(test::k48k448);
    const test::Bytes frame44 = test::ac3Frame(test::k44k384Odd);
    const test::Bytes eac3 = test::eac3Frame({1, 0, 0, 3, 400});
    StreamStatistics counted;
    counted.count(met(frame48, true));
    counted.count(met(frame48, true));
    counted.count(met(frame44, false, true));
    counted.count(met(eac3, false, true));
    counted.count(met(frame44, false, false)); // its check words fail
    WalkedFrame passed = met(frame48, false);
    passed.frames = 3; // and two frames passed over after it
    counted.count(passed);
    const StreamKey key48 = StreamKey::of(met(frame48, true).header);
    const StreamKey key44 = StreamKey::of(met(frame44, true).header);
    EXPECT_EQ(8u, counted.frameCount());
    EXPECT_EQ(2u, counted.framesLeftOut(key48));
    EXPECT_EQ(1u, counted.framesLeftOut(key44));
    const StreamStatistics before = counted.before(key48);
    EXPECT_EQ(8u, before.frameCount());
    EXPECT_EQ(0u, before.acceptedFrames());
    EXPECT_EQ(0u, before.sampleCount());
    EXPECT_EQ(0u, before.totalValidFrameSize());
    EXPECT_EQ(3u, before.framesLeftOut(key44)); // two accepted 48 kHz, one E-AC-3
}

} // namespace
} // namespace sorvex
