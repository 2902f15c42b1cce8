#include "io/InputView.h"

#include "io/StdioFile.h"

#include "support/Fixtures.h"
#include "support/StreamDoubles.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace sorvex {
namespace {

using test::Bytes;
using test::MemoryStream;

// Searches and copies over bytes with 0x0B at 300, 378 and 379: every 0x0B
// from every starting point, bounds that stop short of a hit, and copies
// across a buffer's edge and past the end of the input.
void expectAnswers(InputView& view, const Bytes& bytes)
{
    ASSERT_EQ(bytes.size(), view.length());
    for (std::uint64_t from = 0; from <= bytes.size(); from += 37) {
        const auto expected = static_cast<std::uint64_t>(
            std::find(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), 0x0B) -
            bytes.begin());
        EXPECT_EQ(expected, view.find(0x0B, from, bytes.size())) << from;
    }
    EXPECT_EQ(300u, view.find(0x0B, 0, 301));
    // A hit just past the bound, or further on, is not returned.
    EXPECT_EQ(299u, view.find(0x0B, 0, 299));
    EXPECT_EQ(370u, view.find(0x0B, 301, 370));
    for (const std::uint64_t position : {0, 5, 299, 370}) {
        Bytes out(20, 0xEE);
        const std::uint32_t count = view.copy(position, out.data(), 20);
        const std::size_t expected = std::min<std::size_t>(20, bytes.size() - position);
        ASSERT_EQ(expected, count) << position;
        EXPECT_BYTES_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                              bytes.begin() + static_cast<std::ptrdiff_t>(position + expected)),
                        Bytes(out.begin(), out.begin() + count));
    }
    EXPECT_FALSE(view.failed());
}

const Bytes threeSyncBytes = test::concat({test::junk(300), {0x0B}, test::junk(77), {0x0B, 0x0B}});

// The same answers whatever the buffer size, also where what they look at
// straddles the buffer's edge.
TEST(InputView, AnswersDoNotDependOnTheWindowSize)
{
    for (const std::uint32_t bufferSize : {1u, 3u, 7u, 64u, InputView::DefaultBufferSize}) {
        SCOPED_TRACE(bufferSize);
        MemoryStream stream(threeSyncBytes);
        InputView view(stream, bufferSize);
        view.reset();
        EXPECT_EQ(nullptr, view.mapped(0));
        expectAnswers(view, threeSyncBytes);
    }
}

// A file of the system's, read through a mapping of it.
class MappedInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (test::onWindows()) {
            GTEST_SKIP() << "this system reads the input through a buffer, never a mapping";
        }
    }
    // A view of bytes written to a file, measured and mapped.
    InputView& open(const Bytes& bytes)
    {
        test::writeFile(dir.file("in"), bytes);
        stream = std::make_unique<StdioFile>(dir.file("in"), StdioFile::ModeRead);
        view = std::make_unique<InputView>(*stream);
        view->reset();
        EXPECT_NE(nullptr, view->mapped(0));
        return *view;
    }

    test::TempDir dir;
    std::unique_ptr<StdioFile> stream;
    std::unique_ptr<InputView> view;
};

TEST_F(MappedInput, AnswersAreThoseOfTheBuffer)
{
    InputView& mapped = open(threeSyncBytes);
    expectAnswers(mapped, threeSyncBytes);
    EXPECT_EQ(threeSyncBytes[5], *mapped.mapped(5));
    EXPECT_EQ(nullptr, mapped.mapped(threeSyncBytes.size()));
}

// Searches reach past the part read in at once (ReadAhead) and past what
// has been let go of behind them.
TEST_F(MappedInput, FarApartHitsAreFound)
{
    const std::size_t far = 3 * (InputView::ReadAhead + InputView::ReleaseLag);
    InputView& mapped =
        open(test::concat({test::junk(1000), {0x0B}, test::junk(far), {0x0B}, test::junk(10)}));
    EXPECT_EQ(1000u, mapped.find(0x0B, 0, mapped.length()));
    EXPECT_EQ(1001u + far, mapped.find(0x0B, 1001, mapped.length()));
    std::uint8_t byte = 0;
    EXPECT_EQ(1u, mapped.copy(1000, &byte, 1));
    EXPECT_EQ(0x0B, byte);
    EXPECT_FALSE(mapped.failed());
}

// The file ends on a page boundary (64 KiB is a whole number of pages on
// every system) with the five bytes of a frame's synchronization
// information: they are found and read, and nothing past the end is.
TEST_F(MappedInput, FragmentAtAPageAlignedEnd)
{
    const Bytes fragment = test::syncInfo(0, 28);
    InputView& mapped = open(test::concat({test::junk(65536 - 5), fragment}));
    EXPECT_EQ(65531u, mapped.find(0x0B, 0, 65532));
    Bytes out(7, 0xEE);
    EXPECT_EQ(5u, mapped.copy(65531, out.data(), 7));
    EXPECT_BYTES_EQ(test::concat({fragment, {0xEE, 0xEE}}), out);
    EXPECT_FALSE(mapped.failed());
}

// A file cut short after it was measured: the pages past its new end
// cannot be read, which is a read failure rather than a crash.
TEST_F(MappedInput, FileCutShortIsAReadFailure)
{
    const std::size_t length = std::size_t{4} << 20;
    InputView& mapped = open(test::concat({test::junk(length - 1), {0x0B}}));
    std::filesystem::resize_file(dir.file("in"), 65536);
    EXPECT_EQ(length, mapped.find(0x0B, 0, length));
    EXPECT_TRUE(mapped.failed());
    std::uint8_t byte = 0;
    EXPECT_EQ(0u, mapped.copy(length - 1, &byte, 1));
    // Measured anew, the shorter file reads without failing.
    mapped.reset();
    EXPECT_EQ(65536u, mapped.length());
    EXPECT_EQ(65536u, mapped.find(0x0B, 0, 65536));
    EXPECT_FALSE(mapped.failed());
}

TEST(InputView, AReadThatStopsShortOfTheLengthIsAFailure)
{
    MemoryStream stream(test::concat({test::junk(100), {0x0B}, test::junk(100)}));
    InputView view(stream, 16);
    view.reset();
    stream.readableUpTo = 90;
    EXPECT_EQ(201u, view.find(0x0B, 0, 201));
    EXPECT_TRUE(view.failed());
    Bytes out(20, 0);
    EXPECT_EQ(10u, view.copy(80, out.data(), 20));
    // A new measurement starts afresh.
    stream.readableUpTo = stream.bytes.size();
    view.reset();
    EXPECT_EQ(100u, view.find(0x0B, 0, 201));
    EXPECT_FALSE(view.failed());
}

TEST(InputView, EmptyInput)
{
    MemoryStream stream({});
    InputView view(stream);
    view.reset();
    EXPECT_EQ(0u, view.length());
    EXPECT_EQ(0u, view.find(0x0B, 0, 0));
    std::uint8_t byte = 0;
    EXPECT_EQ(0u, view.copy(0, &byte, 1));
    EXPECT_FALSE(view.failed());
}

} // namespace
} // namespace sorvex
