#include "ac3/FrameCheck.h"

#include "support/Fixtures.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

using test::Bytes;

Ac3FrameHeader headerOf(const Bytes& frame)
{
    Ac3FrameHeader header;
    Ac3FrameHeader::Window window{};
    std::copy(frame.begin(), frame.begin() + Ac3FrameHeader::WindowSize, window.begin());
    EXPECT_TRUE(header.parse(window, Ac3FrameHeader::WindowSize));
    return header;
}

// Asks a check about the frame at start of input, with all of the input
// from there at hand.
bool holdsAt(FrameCheck& check, const Bytes& input, std::uint64_t start)
{
    const Bytes from(input.begin() + static_cast<std::ptrdiff_t>(start), input.end());
    return check.holds(start, headerOf(from), from.data(), from.size());
}

bool holds(const Bytes& input, std::uint64_t start)
{
    FrameCheck check;
    return holdsAt(check, input, start);
}

// The running remainder of bytes [from, to), the plain way, from 0.
std::uint16_t plainRemainder(const Bytes& bytes, std::size_t from, std::size_t to)
{
    return test::referenceCrc16(bytes.data() + from, to - from);
}

// x^k modulo x^15 + x + 1, the factor of the polynomial whose nonzero
// remainders x runs through, worked out one power at a time.
std::uint16_t powerOfX(std::uint32_t k)
{
    std::uint32_t r = 1;
    for (std::uint32_t i = 0; i < k; ++i) {
        r <<= 1;
        if ((r & 0x8000) != 0) {
            r ^= 0x8003;
        }
    }
    return static_cast<std::uint16_t>(r);
}

// A remainder modulo x^15 + x + 1.
std::uint16_t reduced(std::uint16_t r)
{
    return (r & 0x8000) != 0 ? static_cast<std::uint16_t>(r ^ 0x8003) : r;
}

// The running remainder after bytes[from, to) from r.
std::uint16_t runOn(std::uint16_t r, const Bytes& bytes, std::size_t from, std::size_t to)
{
    return test::referenceCrc16(bytes.data() + from, to - from, r);
}

// Sets bytes[at, at + 2) so that the running remainder over [from, to),
// from 0, is one that wanted says is.
template <typename Wanted>
bool setPairFor(Bytes& bytes, std::size_t at, std::size_t from, std::size_t to, Wanted wanted)
{
    const std::uint16_t before = runOn(0, bytes, from, at);
    for (std::uint32_t pair = 0; pair < 0x10000; ++pair) {
        bytes[at] = static_cast<std::uint8_t>(pair >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(pair);
        if (wanted(runOn(before, bytes, at, to))) {
            return true;
        }
    }
    return false;
}

// The check compares the logarithms of the remainders at a stretch's two
// ends, moved on by its length modulo the order 32767. A frame whose
// stretch starts where that sum is the order itself holds all the same: the
// running remainder at its start is made so by two bytes before it, after
// a false header that the check was asked about first.
TEST(FrameCheck, AFrameWhereTheLogarithmWrapsHolds)
{
    const Bytes frame = test::eac3Frame({0, 0, 0, 3, 1024});
    const Bytes falseHeader = {0x0B, 0x77, 0x01, 0xFF, 0x34, 0x80, 0x40}; // claims 1024 too
    constexpr std::size_t second = 300;
    Bytes input = test::concat(
        {falseHeader, test::junk(second - falseHeader.size()), frame, test::junk(2000)});
    // The first stretch starts after the false header's sync word; the
    // frame's, after its own, and runs 1022 bytes: its remainder's logarithm
    // is 32767 - 8 x 1022.
    constexpr std::size_t origin = 2;
    const std::uint16_t atWrap = powerOfX(32767 - 8 * 1022);
    ASSERT_TRUE(setPairFor(input, second - 2, origin, second + 2,
                           [&](std::uint16_t r) { return reduced(r) == atWrap; }));
    FrameCheck check;
    EXPECT_FALSE(holdsAt(check, input, 0));
    EXPECT_TRUE(holdsAt(check, input, second));
}

// Zero has no logarithm: a remainder of zero at a stretch's start (where the
// check begins) moved on is zero, and a frame that leaves another, even the
// one that x to the power of its length would give, does not hold.
TEST(FrameCheck, ALoneDamagedFrameDoesNotHoldFromZero)
{
    Bytes frame = test::eac3Frame({0, 0, 0, 3, 1024});
    // The remainder over the frame after its sync word, with even parity as
    // the one at its start, is x^(8 x 1022) modulo the factor.
    const std::uint16_t moved = powerOfX(8 * 1022);
    ASSERT_TRUE(setPairFor(frame, 1022, 2, 1024, [&](std::uint16_t r) {
        return r != 0 && reduced(r) == moved && __builtin_parity(r) == 0;
    }));
    EXPECT_FALSE(holds(frame, 0));
}

// Frames whose check words hold, and the same with one bit flipped where
// each check word guards: at both sides of an AC-3 frame's 5/8 point (a
// 44.1 kHz frame has an odd word count: the point falls elsewhere), in crc1
// and crc2, and in an E-AC-3 frame's first byte after the sync word, its
// middle and its check word.
TEST(FrameCheck, OneFlippedBitAnywhereFails)
{
    struct Case {
        const char* what;
        Bytes frame;
        std::vector<std::size_t> flips;
    };
    const Case cases[] = {
        {"AC-3, 48 kHz", test::ac3Frame(test::k48k448), {2, 1119, 1120, 1791}},
        {"AC-3, 44.1 kHz, odd code", test::ac3Frame(test::k44k384Odd), {3, 1043, 1044, 1671}},
        {"AC-3, 32 kHz, largest", test::ac3Frame(test::k32k640), {2, 2399, 2400, 3839}},
        {"AC-3, smallest", test::ac3Frame(test::k48k32), {2, 79, 80, 127}},
        {"E-AC-3", test::eac3Frame({0, 0, 0, 3, 1024}), {2, 512, 1023}},
        {"E-AC-3, largest", test::eac3Frame({0, 0, 0, 3, 4096}), {2, 2048, 4094}},
        {"E-AC-3 dependent", test::eac3Frame({1, 0, 0, 3, 300}), {3, 150, 299}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(holds(c.frame, 0));
        for (const std::size_t at : c.flips) {
            SCOPED_TRACE(at);
            Bytes flipped = c.frame;
            flipped[at] ^= 0x01;
            EXPECT_FALSE(holds(flipped, 0));
        }
    }
}

// The polynomial is (x + 1)(x^15 + x + 1), and the check looks at each
// factor apart: an error that one of them divides must still be found by the
// other. Two flipped bits side by side (x + 1) leave the parity; the bits of
// x^15 + x + 1 (0x80 in one byte, 0x03 in the next) leave the rest.
TEST(FrameCheck, ErrorsThatOneFactorMissesAreFound)
{
    for (const Bytes& frame :
         {test::ac3Frame(test::k48k448), test::eac3Frame({0, 0, 0, 3, 1024})}) {
        SCOPED_TRACE(frame.size());
        Bytes evenError = frame;
        evenError[300] ^= 0x03;
        EXPECT_FALSE(holds(evenError, 0));
        Bytes primitiveError = frame;
        primitiveError[300] ^= 0x80;
        primitiveError[301] ^= 0x03;
        EXPECT_FALSE(holds(primitiveError, 0));
    }
}

TEST(FrameCheck, FrameCutShortDoesNotHold)
{
    const Bytes frame = test::ac3Frame(test::k48k448);
    EXPECT_FALSE(holds(Bytes(frame.begin(), frame.end() - 1), 0));
}

// Candidates met in the order of their starts, overlapping, with gaps
// longer than what is kept between them: only the frames whose own bytes
// hold are found, however the running remainders were built.
TEST(FrameCheck, OverlappingCandidatesAreJudgedByTheirOwnBytes)
{
    const Bytes good = test::ac3Frame(test::k48k384);
    const Bytes eac3 = test::eac3Frame({0, 0, 0, 3, 2048});
    // A header that claims 3840 bytes, every 7 bytes; the real frames sit
    // among them, one right after a candidate that covers it.
    const Bytes falseHeader = {0x0B, 0x77, 0x12, 0x34, 0xA5, 0x40, 0x40};
    Bytes input;
    std::vector<std::uint64_t> starts;
    std::vector<bool> expected;
    const auto addFalse = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            starts.push_back(input.size());
            expected.push_back(false);
            input.insert(input.end(), falseHeader.begin(), falseHeader.end());
        }
    };
    const auto addFrame = [&](const Bytes& frame) {
        starts.push_back(input.size());
        expected.push_back(true);
        input.insert(input.end(), frame.begin(), frame.end());
    };
    addFalse(40);
    addFrame(good);
    addFalse(3);
    addFrame(eac3);
    const Bytes gap = test::junk(20000); // more than the remainders kept
    input.insert(input.end(), gap.begin(), gap.end());
    addFalse(2);
    addFrame(good);
    addFrame(good);
    addFalse(600); // past the end for the last ones: they do not hold

    FrameCheck check;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(starts[i]);
        EXPECT_EQ(expected[i], holdsAt(check, input, starts[i]));
    }
    // Asked out of order, far behind and then just behind what was read
    // last, the answers are the same.
    EXPECT_TRUE(holdsAt(check, input, starts[40]));
    EXPECT_TRUE(holdsAt(check, input, starts[44]));
    EXPECT_TRUE(holdsAt(check, input, starts[40]));
    // A new pass asks again from the start.
    check.reset();
    EXPECT_FALSE(holdsAt(check, input, starts[0]));
    EXPECT_TRUE(holdsAt(check, input, starts[40]));
}

// A stretch that leaves the running remainder as it found it, not at 0,
// has a remainder of its own: the frame does not hold. (The running
// remainder starts at 0 where the check starts, so the frame is asked
// after another, earlier one.)
TEST(FrameCheck, ARemainderThatComesBackIsNoCheckWord)
{
    const Bytes frame = test::eac3Frame({0, 0, 0, 3, 1024});
    const Bytes header(frame.begin(), frame.begin() + Ac3FrameHeader::WindowSize);
    constexpr std::size_t second = 100;
    Bytes input = test::concat({header, test::junk(second - header.size()), header,
                                test::junk(1024 + 200 - header.size())});
    // The last two bytes of the second frame bring the remainder back to
    // what it was after the sync word; one pair of bytes does.
    constexpr std::size_t origin = 2; // where the first frame's stretch starts
    const std::size_t from = second + 2;
    const std::size_t to = second + 1024;
    const std::uint16_t atFrom = plainRemainder(input, origin, from);
    ASSERT_NE(0, atFrom);
    bool found = false;
    for (std::uint32_t pair = 0; pair < 0x10000 && !found; ++pair) {
        input[to - 2] = static_cast<std::uint8_t>(pair >> 8);
        input[to - 1] = static_cast<std::uint8_t>(pair);
        found = plainRemainder(input, origin, to) == atFrom;
    }
    ASSERT_TRUE(found);
    ASSERT_NE(0, plainRemainder(input, from, to));

    FrameCheck check;
    EXPECT_EQ(plainRemainder(input, origin, 1024) == 0, holdsAt(check, input, 0));
    EXPECT_FALSE(holdsAt(check, input, second));
}

// A frame asked about again once the check has read on past it, from
// candidate to candidate, further than the remainders it keeps: its own are
// worked out anew, not taken from where later ones are kept.
TEST(FrameCheck, AFrameAskedAgainAfterTheCheckReadOnPastIt)
{
    const Bytes good = test::ac3Frame(test::k48k384);
    const Bytes falseHeader = {0x0B, 0x77, 0x12, 0x34, 0xA5, 0x40, 0x40}; // claims 3840
    const Bytes falseHeaders = test::repeatFrame(falseHeader, 2000);
    const Bytes input = test::concat({good, falseHeaders});
    FrameCheck check;
    EXPECT_TRUE(holdsAt(check, input, 0));
    for (std::uint64_t start = good.size(); start < input.size(); start += falseHeader.size()) {
        ASSERT_FALSE(holdsAt(check, input, start)) << start;
    }
    EXPECT_TRUE(holdsAt(check, input, 0));
}

// Asked first about a false header inside a frame and then about the frame,
// the check starts the frame's stretch afresh rather than from what it read
// for the other.
TEST(FrameCheck, AFrameAskedAfterAHeaderInsideIt)
{
    Bytes frame = test::ac3Frame(test::k48k448);
    const Bytes inside = {0x0B, 0x77, 0x12, 0x34, 0xA5, 0x40, 0x40};
    std::copy(inside.begin(), inside.end(), frame.begin() + 600);
    const Bytes input =
        test::concat({test::junk(100), test::withCheckWords(frame), test::junk(5000)});
    FrameCheck check;
    EXPECT_FALSE(holdsAt(check, input, 700));
    EXPECT_TRUE(holdsAt(check, input, 100));
}

} // namespace
} // namespace sorvex
