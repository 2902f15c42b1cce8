#include "ac3/Ac3Reader.h"

#include "support/Fixtures.h"
#include "support/StreamDoubles.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

using test::ac3Frame;
using test::Bytes;
using test::concat;
using test::junk;
using test::repeatFrame;

// Where a frame the walk accepted starts, and the bytes it spans.
struct Accepted {
    std::uint64_t start;
    std::int32_t span;
    bool operator==(const Accepted& other) const
    {
        return start == other.start && span == other.span;
    }
};

std::ostream& operator<<(std::ostream& out, const Accepted& frame)
{
    return out << frame.start << "+" << frame.span;
}

// The frames a whole first walk accepts, walked as the converter walks.
std::vector<Accepted> acceptedFrames(Ac3Reader& r)
{
    std::vector<Accepted> frames;
    while (r.findSync() && r.currentHeader().valid) {
        if (r.acceptFrame()) {
            const std::uint64_t start = r.frameStart();
            frames.push_back({start, r.skipFrame()});
        } else {
            r.skipRejectedFrames();
        }
    }
    return frames;
}

class Ac3ReaderTest : public ::testing::Test {
protected:
    // A reader on contents, rewound for its first pass.
    Ac3Reader& open(const Bytes& contents)
    {
        test::writeFile(dir.file("in.ac3"), contents);
        reader = std::make_unique<Ac3Reader>(dir.file("in.ac3"), StdioFile::ModeRead);
        reader->rewind();
        return *reader;
    }

    // The frame starts a whole pass finds, each frame skipped by its size.
    std::vector<std::uint64_t> frameStarts(Ac3Reader& r)
    {
        std::vector<std::uint64_t> starts;
        while (r.findSync() && r.currentHeader().valid) {
            starts.push_back(r.frameStart());
            r.acceptFrame();
            r.skipFrame();
        }
        return starts;
    }

    // The same through the smallest buffer, by position.
    Ac3Reader& openSmall(const Bytes& contents)
    {
        test::writeFile(dir.file("in.ac3"), contents);
        reader = std::make_unique<Ac3Reader>(dir.file("in.ac3"), StdioFile::ModeRead,
                                             InputView::MinimumBufferSize);
        reader->rewind();
        return *reader;
    }

    // The same, read once through the smallest buffer.
    Ac3Reader& openReadOnce(const Bytes& contents)
    {
        test::writeFile(dir.file("in.ac3"), contents);
        reader = std::make_unique<test::ReadOnceReader>(dir.file("in.ac3"),
                                                        InputView::MinimumBufferSize);
        reader->rewind(InputView::Unpositioned::ReadOnce);
        EXPECT_TRUE(reader->readOnce());
        return *reader;
    }

    test::TempDir dir;
    std::unique_ptr<Ac3Reader> reader;
};

TEST_F(Ac3ReaderTest, WalksContiguousFrames)
{
    Ac3Reader& r = open(repeatFrame(ac3Frame(test::k48k384), 3));
    for (const std::uint64_t start : {0, 1536, 3072}) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(r.findSync());
        EXPECT_EQ(start, r.frameStart());
        EXPECT_TRUE(r.currentHeader().valid);
        EXPECT_TRUE(r.acceptFrame());
        EXPECT_EQ(1536, r.skipFrame());
    }
    EXPECT_FALSE(r.findSync());
}

TEST_F(Ac3ReaderTest, SearchesPastLeadingBytes)
{
    Ac3Reader& r = open(concat({Bytes(100, 0), ac3Frame(test::k48k384)}));
    ASSERT_TRUE(r.findSync());
    EXPECT_EQ(100u, r.frameStart());
}

// A 0x0B with no 0x77 after it is passed one byte on, so that a frame right
// after it is found.
TEST_F(Ac3ReaderTest, ALoneSyncByteRightBeforeAFrame)
{
    const Bytes frame = ac3Frame(test::k48k384);
    Ac3Reader& r = open(concat({{0x0B}, frame, frame}));
    EXPECT_EQ((std::vector<std::uint64_t>{1, 1537}), frameStarts(r));
}

TEST_F(Ac3ReaderTest, FrameCutShortReportsTheBytesPresent)
{
    const Bytes frame = ac3Frame(test::k48k384);
    struct Case {
        const char* what;
        std::size_t kept; // bytes of the second frame in the file
        bool found;
        std::int32_t span;
    };
    const Case cases[] = {
        {"700 bytes", 700, true, 700},
        {"the synchronization information alone", 5, true, 5},
        {"one byte short of it", 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ac3Reader& r = open(concat(
            {frame, Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.kept))}));
        ASSERT_TRUE(r.findSync());
        r.currentHeader();
        EXPECT_EQ(1536, r.skipFrame());
        ASSERT_EQ(c.found, r.findSync());
        if (c.found) {
            EXPECT_EQ(1536u, r.frameStart());
            EXPECT_TRUE(r.currentHeader().valid);
            EXPECT_EQ(c.span, r.skipFrame());
            EXPECT_FALSE(r.findSync());
        }
    }
}

// A sync word whose header the input's end cuts below five bytes is no
// frame, wherever the search that meets it began.
TEST_F(Ac3ReaderTest, SyncWordTooCloseToTheEndIsNoFrame)
{
    const Bytes frame = ac3Frame(test::k48k384);
    for (const std::size_t junkBytes : {0, 1, 3, 20}) {
        SCOPED_TRACE(junkBytes);
        Ac3Reader& r =
            open(concat({frame, junk(junkBytes), Bytes(frame.begin(), frame.begin() + 4)}));
        ASSERT_TRUE(r.findSync());
        r.currentHeader();
        EXPECT_EQ(1536, r.skipFrame());
        EXPECT_FALSE(r.findSync());
    }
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
    // Its check words hold: it is passed over whole.
    EXPECT_EQ(1u, r.skipRejectedFrames());

    ASSERT_TRUE(r.findSync());
    EXPECT_EQ(1536u + 1672u, r.frameStart());
    r.currentHeader();
    EXPECT_TRUE(r.acceptFrame());
}

// Where the search resumes after a header it rejected: one byte past that
// header's sync word, so that a frame starting inside the rejected bytes is
// found, and every invalid header in a row is passed.
TEST_F(Ac3ReaderTest, SearchResumesOneBytePastAnInvalidHeader)
{
    const Bytes frame = ac3Frame(test::k48k384);
    Bytes frameWithCrcC000 = frame; // 0B 77 C0 00: the C0 is a reserved fscod where it is byte 4
    frameWithCrcC000[2] = 0xC0;
    frameWithCrcC000[3] = 0x00;
    const Bytes reservedRate = {0x0B, 0x77, 0x00, 0x00, 0xC0};
    const Bytes noBitrate = {0x0B, 0x77, 0x00, 0x00, 0x26}; // frmsizecod 38
    struct Case {
        const char* what;
        Bytes input;
        std::uint64_t start;
    };
    const Case cases[] = {
        {"one invalid header", concat({reservedRate, frame}), 5},
        {"three invalid headers in a row", concat({reservedRate, noBitrate, reservedRate, frame}),
         15},
        {"the frame starts inside the invalid header", concat({{0x0B, 0x77}, frameWithCrcC000}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ac3Reader& r = open(c.input);
        ASSERT_TRUE(r.findSync());
        const Ac3FrameHeader& header = r.currentHeader();
        EXPECT_TRUE(header.valid);
        EXPECT_EQ(1536, header.frameSize);
        EXPECT_EQ(c.start, r.frameStart());
        EXPECT_EQ(1536, r.skipFrame());
        EXPECT_FALSE(r.findSync());
    }
}

TEST_F(Ac3ReaderTest, CurrentHeaderIsInvalidWhenTheInputEndsDuringTheSearch)
{
    Ac3Reader& r = open({0x0B, 0x77, 0x00, 0x00, 0xC0, 0x00, 0x00});
    EXPECT_FALSE(r.findSync());
    EXPECT_FALSE(r.currentHeader().valid);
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
            EXPECT_EQ(acmod, r.referenceHeader().acmod);
            EXPECT_EQ(lfeOn, r.referenceHeader().lfeOn);
            EXPECT_EQ(1792, r.referenceHeader().frameSize);
            EXPECT_EQ(1792, r.skipFrame());
            ASSERT_TRUE(r.findSync());
            r.currentHeader();
            EXPECT_TRUE(r.acceptFrame());
            EXPECT_EQ(acmod, r.referenceHeader().acmod);
            EXPECT_EQ(1792, r.referenceHeader().frameSize);
        }
    }
}

TEST_F(Ac3ReaderTest, RewindStartsTheSearchAfresh)
{
    // The first pass ends on a trailing sync byte; the second pass finds the
    // frames of the first from offset 0.
    const Bytes input = concat({{0x77, 0, 0, 0}, ac3Frame(test::k48k384), {0x0B}});
    Ac3Reader& r = open(input);
    const std::vector<std::uint64_t> first = frameStarts(r);
    EXPECT_EQ((std::vector<std::uint64_t>{4}), first);
    r.rewind();
    EXPECT_EQ(first, frameStarts(r));
}

TEST_F(Ac3ReaderTest, ReadFramePayloadReadsTheRestOfTheFrame)
{
    const Bytes frame = ac3Frame(test::k48k384);
    for (const std::uint32_t capacity : {5000u, 1000u}) {
        SCOPED_TRACE(capacity);
        Ac3Reader& r = open(repeatFrame(frame, 2));
        ASSERT_TRUE(r.findSync());
        r.currentHeader();
        Bytes buffer(5000, 0);
        const std::uint32_t expected = std::min(1531u, capacity);
        EXPECT_EQ(expected, r.readFramePayload(buffer.data(), capacity));
        EXPECT_BYTES_EQ(Bytes(frame.begin() + 5, frame.begin() + 5 + expected),
                        Bytes(buffer.begin(), buffer.begin() + expected));
    }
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

// After the reference, the first trusted frame a search inside a frame
// found judges the frames that start before it: one whose claimed end
// comes before that frame hides nothing and is accepted, damaged or not.
TEST_F(Ac3ReaderTest, AFrameEndingBeforeTheTrustedFrameFoundHidesNothing)
{
    const Bytes frame = ac3Frame(test::k48k448);
    // 48 kHz headers of 2560 and 128 bytes; the second holds a third at its
    // byte 50 and ends 20 bytes before the next frame.
    const Bytes claims2560 = {0x0B, 0x77, 0x5C, 0x31, 0x25, 0x40, 0x40};
    const Bytes claims128 =
        concat({{0x0B, 0x77, 0x5C, 0x31, 0x00, 0x40, 0x40}, junk(43), claims2560, junk(71)});
    Ac3Reader& r = open(
        concat({repeatFrame(frame, 2), claims2560, claims128, junk(20), repeatFrame(frame, 2)}));
    EXPECT_EQ(
        (std::vector<Accepted>{{0, 1792}, {1792, 1792}, {3591, 128}, {3739, 1792}, {5531, 1792}}),
        acceptedFrames(r));
}

// Read once, a block that ends where the buffer does is not the input's
// end: junk longer than what the buffer holds past the last frame before
// it, at its edge, leaves the frames after it to be found.
TEST_F(Ac3ReaderTest, ReadOnceJunkAtTheBufferEdgeDoesNotEndTheWalk)
{
    const Bytes frame = ac3Frame(test::k48k448);
    // The frames end 256 bytes before the buffer's first fill does, and
    // junk longer than what judging a frame reads follows.
    constexpr std::uint64_t before = (InputView::MinimumBufferSize - 256) / 1792;
    static_assert(before * 1792 == InputView::MinimumBufferSize - 256, "whole frames");
    Ac3Reader& r =
        openReadOnce(concat({repeatFrame(frame, before), junk(20000), repeatFrame(frame, 2)}));
    std::vector<Accepted> expected;
    for (std::uint64_t i = 0; i < before; ++i) {
        expected.push_back({i * 1792, 1792});
    }
    expected.push_back({before * 1792 + 20000, 1792});
    expected.push_back({before * 1792 + 20000 + 1792, 1792});
    EXPECT_EQ(expected, acceptedFrames(r));
    EXPECT_FALSE(r.readFailed());
}

// Read once, the five bytes at the end of the input are all there is of the
// last frame start: the bytes the buffer held before them past the end
// (here the bit stream id of an E-AC-3 frame) are not its byte 5.
TEST_F(Ac3ReaderTest, ReadOnceAFragmentAtTheEndIsJudgedByItsOwnBytes)
{
    const Bytes frame = test::eac3Frame({0, 0, 0, 3, 1024});
    std::vector<Accepted> expected;
    for (std::uint64_t i = 0; i < 20; ++i) {
        expected.push_back({i * 1024, 1024});
    }
    Ac3Reader& r =
        openReadOnce(concat({repeatFrame(frame, 20), Bytes(frame.begin(), frame.begin() + 5)}));
    EXPECT_EQ(expected, acceptedFrames(r));
}

// The frames in a row that prove a reference, and the frames a frame claims
// after the reference, are looked at ahead of the walk: read through a
// small buffer, by position or once, with those frames at every place
// across its windows' edges, the walk finds what it finds in one window.
// The largest AC-3 frames put the fourth in a row furthest past the first.
TEST_F(Ac3ReaderTest, LooksAheadAcrossTheWindowsEdges)
{
    const Bytes frame = ac3Frame(test::k32k640);
    const Bytes falseHeader = {0x0B, 0x77, 0x5C, 0x31, 0xA5, 0x40, 0x40}; // 32 kHz, 3840 bytes
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t accepted;
    };
    const Case cases[] = {
        // Three in a row, the first damaged: it is not proven, and the walk
        // goes back to it.
        {"three in a row, then a false header",
         concat({test::damaged(frame), repeatFrame(frame, 2), junk(100), repeatFrame(frame, 6),
                 falseHeader, repeatFrame(frame, 6), junk(3000)}),
         14},
        // Four in a row prove the damaged first.
        {"a damaged first frame proven by the three after it",
         concat({test::damaged(frame), repeatFrame(frame, 5), junk(3000)}), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Around the first window's end and the walk's reach before it.
        for (std::size_t lead = InputView::MinimumBufferSize - 17000;
             lead < InputView::MinimumBufferSize + 1000; lead += 333) {
            SCOPED_TRACE(lead);
            const Bytes input = concat({junk(lead), c.stream});
            const std::vector<Accepted> whole = acceptedFrames(open(input));
            ASSERT_EQ(c.accepted, whole.size());
            EXPECT_EQ(whole, acceptedFrames(openSmall(input)));
            EXPECT_FALSE(reader->readFailed());
            EXPECT_EQ(whole, acceptedFrames(openReadOnce(input)));
            EXPECT_FALSE(reader->readFailed());
        }
    }
}

} // namespace
} // namespace sorvex
