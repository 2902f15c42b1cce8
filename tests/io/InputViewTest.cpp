#include "io/InputView.h"

#include "support/Fixtures.h"
#include "support/StreamDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sorvex {
namespace {

using test::Bytes;
using test::MemoryStream;

// Searches and copies give the same answers whatever the buffer size, also
// where what they look at straddles the buffer's edge.
TEST(InputView, AnswersDoNotDependOnTheWindowSize)
{
    const Bytes bytes = test::concat({test::junk(300), {0x0B}, test::junk(77), {0x0B, 0x0B}});
    for (const std::uint32_t bufferSize : {1u, 3u, 7u, 64u, InputView::DefaultBufferSize}) {
        SCOPED_TRACE(bufferSize);
        MemoryStream stream(bytes);
        InputView view(stream, bufferSize);
        view.reset();
        ASSERT_EQ(bytes.size(), view.length());
        // Every 0x0B from every starting point, and a bound that stops short.
        for (std::uint64_t from = 0; from <= bytes.size(); from += 37) {
            const auto expected = static_cast<std::uint64_t>(
                std::find(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), 0x0B) -
                bytes.begin());
            EXPECT_EQ(expected, view.find(0x0B, from, bytes.size())) << from;
        }
        EXPECT_EQ(300u, view.find(0x0B, 0, 301));
        EXPECT_EQ(300u, view.find(0x0B, 0, 300));
        // Copies across the buffer's edge, and past the end of the input.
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
