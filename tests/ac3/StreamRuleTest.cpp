// The stream rule's walk handed bytes: where the stream starts, which frames
// it holds, what a frame passed over hides, what could start a stream of
// its own.
#include "ac3/StreamRule.h"

#include "support/Fixtures.h"
#include "support/StreamDoubles.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorvex {
namespace {

using test::ac3Frame;
using test::Bytes;
using test::concat;
using test::damaged;
using test::eac3Frame;
using test::junk;
using test::repeatFrame;

// What a whole walk over bytes met, window by window through a buffer of
// bufferSize.
struct Walked {
    std::vector<WalkedFrame> frames;
    Ac3FrameHeader reference;
    std::vector<std::uint64_t> accepted; // where the accepted frames start

    std::uint32_t framesMet() const
    {
        std::uint32_t met = 0;
        for (const WalkedFrame& frame : frames) {
            met += frame.frames;
        }
        return met;
    }
};

Walked walkOf(const Bytes& bytes, std::uint32_t bufferSize = InputView::DefaultBufferSize)
{
    test::MemoryStream stream(bytes);
    InputView view(stream, bufferSize);
    view.reset();
    StreamWalk walk(view);
    Walked walked;
    for (;;) {
        WalkedFrame frame;
        while (walk.next(frame)) {
            walked.frames.push_back(frame);
            if (frame.accepted) {
                walked.accepted.push_back(frame.start);
            }
        }
        if (!walk.atEdge()) {
            break;
        }
        view.readOn(walk.resumeFrom());
    }
    walked.reference = walk.reference();
    return walked;
}

// The starts of count frames of size bytes back to back from first.
std::vector<std::uint64_t> starts(std::uint64_t first, std::uint64_t size, std::size_t count)
{
    std::vector<std::uint64_t> places;
    for (std::size_t i = 0; i < count; ++i) {
        places.push_back(first + i * size);
    }
    return places;
}

// A 7-byte AC-3 header at fscod and frmsizecod, of acmod 7 with LFE, with
// crc1 0: a false header.
Bytes falseHeader(std::uint8_t byte4)
{
    return {0x0B, 0x77, 0x00, 0x00, byte4, 0x40, 0xE1};
}

// A frame that is not accepted is passed over whole only when its check
// words hold: a false header of another rate whose claimed end lands on a
// valid header no longer hides the intact frame inside it.
TEST(StreamRule, AFrameNothingButItsSuccessorVouchesForHidesNothing)
{
    const Bytes frame = ac3Frame(test::k48k448);
    // 44.1 kHz, 512 kbit/s: 2228 bytes, which end on the stream's frame
    // after the one inside.
    const Bytes lead = concat({falseHeader(0x60), junk(2228 - 1792 - 7)});
    const Bytes input = concat({repeatFrame(frame, 5), lead, repeatFrame(frame, 15)});
    const Walked walked = walkOf(input);
    std::vector<std::uint64_t> expected = starts(0, 1792, 5);
    const std::vector<std::uint64_t> after = starts(5 * 1792 + lead.size(), 1792, 15);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(expected, walked.accepted);
    EXPECT_EQ(21u, walked.framesMet());
}

// A chain of four proves a damaged reference only when the next frame in it
// that could start a stream shares its coding mode and LFE: a bit error in
// them, or junk that opens with a header of another layout whose claimed
// end is the stream's start, does not give the stream its layout.
TEST(StreamRule, TheChainProvesNoOtherCoding)
{
    const Bytes frame = ac3Frame(test::k48k448, 2, false);
    const Bytes independent = eac3Frame({0, 0, 0, 3, 600}, 2, false);
    const Bytes dependent = eac3Frame({1, 0, 0, 3, 400}, 6, false);
    // 48 kHz, 448 kbit/s, of 5.1: it claims the stream's 1792 bytes.
    const Bytes fake = concat({falseHeader(0x1E), junk(1792 - 7)});
    struct Case {
        const char* what;
        Bytes input;
        std::uint64_t reference; // where it starts
        int acmod;
        bool lfeOn;
        std::size_t accepted;
    };
    const Case cases[] = {
        {"AC-3, the first frame's acmod hit",
         concat({damaged(ac3Frame(test::k48k448, 3)), repeatFrame(frame, 19)}), 1792, 2, false, 19},
        {"AC-3, the first frame's lfeon hit",
         concat({damaged(ac3Frame(test::k48k448, 2, true)), repeatFrame(frame, 19)}), 1792, 2,
         false, 19},
        {"E-AC-3, the first frame's acmod hit",
         concat({damaged(eac3Frame({0, 0, 0, 3, 600}, 3)), repeatFrame(independent, 9)}), 600, 2,
         false, 9},
        {"junk with a 5.1 header whose claimed end is the stream's start",
         concat({fake, repeatFrame(frame, 19)}), 1792, 2, false, 19},
        {"a damaged first frame of the stream's own coding",
         concat({damaged(frame), repeatFrame(frame, 19)}), 0, 2, false, 20},
        // The next frame that could start a stream is the third, and shares
        // the first's coding.
        {"E-AC-3, the damaged first frame before its dependent substreams",
         concat(
             {damaged(independent), dependent, repeatFrame(concat({independent, dependent}), 4)}),
         0, 2, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Walked walked = walkOf(c.input);
        ASSERT_FALSE(walked.accepted.empty());
        EXPECT_EQ(c.reference, walked.accepted.front());
        EXPECT_EQ(c.acmod, walked.reference.acmod);
        EXPECT_EQ(c.lfeOn, walked.reference.lfeOn);
        EXPECT_EQ(c.accepted, walked.accepted.size());
    }
}

// A damaged frame that a header of the stream's rate starts inside is
// accepted unless a trusted frame of the stream's kind and rate starts
// inside it too: one of another rate, trusted or not, does not count.
TEST(StreamRule, OnlyAFrameOfTheStreamsRateIsHidden)
{
    const Bytes frame = ac3Frame(test::k48k448);
    // The damaged frame's payload: a false header of the stream's rate,
    // then a whole 44.1 kHz frame whose check words hold.
    Bytes holder = frame;
    const Bytes inside = concat({falseHeader(0x1E), junk(50), ac3Frame({1, 1, 140})});
    std::copy(inside.begin(), inside.end(), holder.begin() + 300);
    holder = damaged(holder);
    const Bytes input = concat({repeatFrame(frame, 5), holder, junk(64), repeatFrame(frame, 4)});
    std::vector<std::uint64_t> expected = starts(0, 1792, 6);
    const std::vector<std::uint64_t> after = starts(6 * 1792 + 64, 1792, 4);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(expected, walkOf(input).accepted);
}

// Sync words are both bytes: a damaged first frame before frames whose sync
// words are bent (0B 78) is followed by nothing, proven by nothing, and not
// the reference, nor is any of them; the first good frame after is.
TEST(StreamRule, ABentSyncWordIsNone)
{
    const Bytes frame = ac3Frame(test::k48k448);
    Bytes bent = frame;
    bent[1] = 0x78;
    const Bytes input = concat({damaged(frame), repeatFrame(bent, 3), junk(100), frame, frame});
    const Walked walked = walkOf(input);
    EXPECT_EQ((std::vector<std::uint64_t>{4 * 1792 + 100, 5 * 1792 + 100}), walked.accepted);
}

// What a walk tells of the frames it does not accept: whether their check
// words hold, and whether one could start a stream of its own (of another
// kind or rate than the reference's, able to stand for its time, proven).
TEST(StreamRule, FramesThatCouldStartAStreamOfTheirOwn)
{
    const Bytes frame = ac3Frame(test::k48k448);
    const Bytes other = ac3Frame(test::k44k384Odd);
    const Bytes dependent = eac3Frame({1, 0, 0, 3, 400});
    const Walked walked =
        walkOf(concat({frame, other, dependent, damaged(other), junk(10), repeatFrame(frame, 2)}));
    ASSERT_EQ(6u, walked.frames.size());
    const WalkedFrame& trusted = walked.frames[1];
    EXPECT_FALSE(trusted.accepted);
    EXPECT_TRUE(trusted.checked);
    EXPECT_TRUE(trusted.startsStream);
    // Trusted, but it carries no time of its own.
    const WalkedFrame& extension = walked.frames[2];
    EXPECT_TRUE(extension.checked);
    EXPECT_FALSE(extension.startsStream);
    // Nothing proves it.
    const WalkedFrame& broken = walked.frames[3];
    EXPECT_FALSE(broken.checked);
    EXPECT_FALSE(broken.startsStream);
}

} // namespace
} // namespace sorvex
