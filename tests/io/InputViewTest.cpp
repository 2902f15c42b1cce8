#include "io/InputView.h"

#include "support/Fixtures.h"
#include "support/StreamDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sorvex {
namespace {

using test::Bytes;
using test::MemoryStream;

// The bytes handed out and copied are the input's whatever the buffer
// size, also where they straddle the buffer's edge; at least as many as
// wanted are handed out at once, all that remain near the end.
TEST(InputView, AnswersDoNotDependOnTheBufferSize)
{
    const Bytes bytes = test::junk(3 * InputView::MinimumBufferSize + 100);
    const std::uint64_t size = bytes.size();
    for (const std::uint32_t bufferSize :
         {1u, InputView::MinimumBufferSize, InputView::MinimumBufferSize + 999,
          InputView::DefaultBufferSize}) {
        SCOPED_TRACE(bufferSize);
        MemoryStream stream(bytes);
        InputView view(stream, bufferSize);
        view.reset();
        ASSERT_EQ(size, view.length());
        for (const std::uint64_t position :
             {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{InputView::MinimumBufferSize - 3},
              std::uint64_t{2 * InputView::MinimumBufferSize + 1}, size - 10, size - 1}) {
            for (const std::uint32_t wanted : {1u, 7u, InputView::MaxWanted}) {
                SCOPED_TRACE(::testing::Message() << position << " " << wanted);
                Bytes handed;
                EXPECT_TRUE(view.withBytes(position, wanted,
                                           [&](const std::uint8_t* from, std::size_t count) {
                                               handed.assign(from, from + count);
                                           }));
                ASSERT_GE(handed.size(), std::min<std::uint64_t>(wanted, size - position));
                ASSERT_LE(handed.size(), size - position);
                EXPECT_BYTES_EQ(
                    Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                          bytes.begin() + static_cast<std::ptrdiff_t>(position + handed.size())),
                    handed);
                Bytes out(wanted, 0xEE);
                const std::uint32_t count = view.copy(position, out.data(), wanted);
                ASSERT_EQ(std::min<std::uint64_t>(wanted, size - position), count);
                EXPECT_BYTES_EQ(Bytes(handed.begin(), handed.begin() + count),
                                Bytes(out.begin(), out.begin() + count));
            }
        }
        EXPECT_FALSE(view.withBytes(size, 1, [](const std::uint8_t*, std::size_t) {}));
        EXPECT_FALSE(view.failed());
    }
}

TEST(InputView, AReadThatStopsShortOfTheLengthIsAFailure)
{
    MemoryStream stream(test::junk(3 * InputView::MinimumBufferSize));
    InputView view(stream, InputView::MinimumBufferSize);
    view.reset();
    stream.readableUpTo = InputView::MinimumBufferSize + 90;
    const std::uint64_t far = 2 * InputView::MinimumBufferSize;
    EXPECT_FALSE(view.withBytes(far, 1, [](const std::uint8_t*, std::size_t) {}));
    EXPECT_TRUE(view.failed());
    Bytes out(20, 0);
    EXPECT_EQ(0u, view.copy(far, out.data(), 20));
    // A new measurement starts afresh.
    stream.readableUpTo = stream.bytes.size();
    view.reset();
    EXPECT_EQ(20u, view.copy(far, out.data(), 20));
    EXPECT_FALSE(view.failed());
}

TEST(InputView, EmptyInput)
{
    MemoryStream stream({});
    InputView view(stream);
    view.reset();
    EXPECT_EQ(0u, view.length());
    EXPECT_FALSE(view.withBytes(0, 1, [](const std::uint8_t*, std::size_t) {}));
    std::uint8_t byte = 0;
    EXPECT_EQ(0u, view.copy(0, &byte, 1));
    EXPECT_FALSE(view.failed());
}

} // namespace
} // namespace sorvex
