#include "io/InputView.h"

#include "io/StdioFile.h"

#include "support/Fixtures.h"
#include "support/Skip.h"
#include "support/StreamDoubles.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#if defined(__linux__)
#include <fcntl.h>
#endif

namespace sorvex {
namespace {

using test::Bytes;
using test::MemoryStream;

// Bytes that differ from their neighbours far around, so that a window at
// the wrong place shows.
Bytes counting(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    }
    return bytes;
}

const Bytes threeBuffersLong = counting(3 * InputView::MinimumBufferSize + 100);

Bytes windowOf(const InputView& view)
{
    return Bytes(view.data(), view.data() + (view.end() - view.start()));
}

Bytes slice(const Bytes& bytes, std::uint64_t from, std::uint64_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Walks the view to its end, keeping keep bytes of each window (at most
// half of it) as a walk keeps a frame that crosses its end: every window
// holds the input's bytes at its place, the kept ones included, and the
// last reaches the input's end.
void expectWindowsOf(InputView& view, const Bytes& bytes, std::uint64_t keep)
{
    std::uint64_t windows = 0;
    while (!view.last()) {
        ASSERT_LT(++windows, 100u);
        const std::uint64_t from =
            view.end() - std::min<std::uint64_t>(keep, (view.end() - view.start()) / 2);
        view.readOn(from);
        ASSERT_EQ(from, view.start());
        ASSERT_LE(view.end(), bytes.size());
        EXPECT_BYTES_EQ(slice(bytes, view.start(), view.end()), windowOf(view));
    }
    EXPECT_EQ(bytes.size(), view.end());
    EXPECT_FALSE(view.failed());
    // The last window stays as it is.
    const std::uint64_t end = view.end();
    view.readOn(view.start());
    EXPECT_EQ(end, view.end());
}

// Positioned and read once, whatever the buffer's size and whatever a walk
// keeps of each window, the windows are the input's bytes.
TEST(InputView, WindowsHoldTheInputsBytes)
{
    for (const bool positioned : {true, false}) {
        for (const std::uint32_t bufferSize :
             {1u, InputView::MinimumBufferSize + 999, InputView::DefaultBufferSize}) {
            for (const std::uint64_t keep : {std::uint64_t{0}, std::uint64_t{16000},
                                             std::uint64_t{InputView::MinimumBufferSize}}) {
                SCOPED_TRACE(::testing::Message()
                             << (positioned ? "positioned" : "read once") << ", buffer "
                             << bufferSize << ", keep " << keep);
                MemoryStream stream(threeBuffersLong);
                stream.positionable = positioned;
                InputView view(stream, bufferSize);
                view.reset(InputView::Unpositioned::ReadOnce);
                EXPECT_EQ(!positioned, view.readOnce());
                EXPECT_EQ(0u, view.start());
                EXPECT_EQ(0u, view.end());
                expectWindowsOf(view, threeBuffersLong, keep);
                EXPECT_EQ(threeBuffersLong.size(), view.length());
            }
        }
    }
}

TEST(InputView, EmptyInput)
{
    for (const bool positioned : {true, false}) {
        SCOPED_TRACE(positioned);
        MemoryStream stream({});
        stream.positionable = positioned;
        InputView view(stream);
        view.reset(InputView::Unpositioned::ReadOnce);
        view.readOn(0);
        EXPECT_TRUE(view.last());
        EXPECT_EQ(0u, view.end());
        EXPECT_EQ(0u, view.length());
        EXPECT_FALSE(view.failed());
    }
}

// A stream that hands over at most one byte a read, as a pipe whose writer
// writes one byte at a time.
class TrickleStream final : public ByteStream {
public:
    explicit TrickleStream(Bytes contents) : bytes(std::move(contents)) {}
    std::uint32_t read(void* buffer, std::uint32_t size) override
    {
        if (size == 0 || at == bytes.size()) {
            return 0;
        }
        *static_cast<std::uint8_t*>(buffer) = bytes[at++];
        return 1;
    }
    void seek(std::int64_t, SeekOrigin) override { throw std::string("Failed to seek a pipe"); }
    std::uint32_t write(const void*, std::uint32_t) override { return 0; }
    std::int64_t tell() override { return 0; }
    void close() override {}

private:
    Bytes bytes;
    std::size_t at = 0;
};

// Read once, a short read is no end: the window is filled until nothing
// more comes.
TEST(InputView, ReadOnceFillsTheWindowFromShortReads)
{
    TrickleStream stream(threeBuffersLong);
    InputView view(stream, InputView::MinimumBufferSize);
    view.reset(InputView::Unpositioned::ReadOnce);
    view.readOn(0);
    EXPECT_EQ(InputView::MinimumBufferSize, view.end());
    EXPECT_FALSE(view.last());
    expectWindowsOf(view, threeBuffersLong, 7);
}

// An input that cannot be positioned is refused unless it may be read once,
// and read once it cannot start over.
TEST(InputView, ReadOnceHasNoSecondStart)
{
    MemoryStream stream(threeBuffersLong);
    stream.positionable = false;
    InputView view(stream, InputView::MinimumBufferSize);
    EXPECT_THROW(view.reset(), std::string);
    view.reset(InputView::Unpositioned::ReadOnce);
    EXPECT_TRUE(view.readOnce());
    EXPECT_THROW(view.reset(InputView::Unpositioned::ReadOnce), std::string);
}

// Positioned, a read that stops short of the length measured is a failure,
// and the window that holds what came is the last; measured anew, the input
// reads without one.
TEST(InputView, AReadThatStopsShortOfTheLengthIsAFailure)
{
    MemoryStream stream(threeBuffersLong);
    InputView view(stream, InputView::MinimumBufferSize);
    view.reset();
    stream.readableUpTo = InputView::MinimumBufferSize + 90;
    view.readOn(0);
    EXPECT_FALSE(view.last());
    view.readOn(view.end());
    EXPECT_TRUE(view.last());
    EXPECT_TRUE(view.failed());
    EXPECT_EQ(stream.readableUpTo, view.end());
    stream.readableUpTo = stream.bytes.size();
    view.reset();
    EXPECT_FALSE(view.failed());
    expectWindowsOf(view, threeBuffersLong, 0);
}

// Read once, a read that fails is no end, wherever it comes; an input that
// ends early is one.
TEST(InputView, ReadOnceAFailedReadIsNoEnd)
{
    struct Case {
        const char* what;
        bool cutShort;
        std::size_t readableUpTo;
    };
    const Case cases[] = {
        {"a read error in the first read", false, 90},
        {"a read error after the first buffer", false, InputView::MinimumBufferSize + 90},
        {"the end after the first buffer", true, InputView::MinimumBufferSize + 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream stream(threeBuffersLong);
        stream.positionable = false;
        stream.readableUpTo = c.readableUpTo;
        stream.cutShort = c.cutShort;
        InputView view(stream, InputView::MinimumBufferSize);
        view.reset(InputView::Unpositioned::ReadOnce);
        while (!view.last()) {
            view.readOn(view.end());
        }
        EXPECT_EQ(!c.cutShort, view.failed());
        EXPECT_EQ(c.readableUpTo, view.end());
        EXPECT_EQ(c.readableUpTo, view.length());
    }
}

// A file cut short while it is read: the short read is a failure, never a
// crash.
TEST(InputView, FileCutShortIsAReadFailure)
{
    SKIP_UNLESS(!test::onWindows(), "a file cannot be cut short here while it is open");
    test::TempDir dir;
    test::writeFile(dir.file("in"), threeBuffersLong);
    StdioFile stream(dir.file("in"), StdioFile::ModeRead);
    InputView view(stream, InputView::MinimumBufferSize);
    view.reset();
    view.readOn(0);
    std::filesystem::resize_file(dir.file("in"), InputView::MinimumBufferSize + 10);
    view.readOn(view.end());
    EXPECT_TRUE(view.last());
    EXPECT_TRUE(view.failed());
    EXPECT_BYTES_EQ(
        slice(threeBuffersLong, InputView::MinimumBufferSize, InputView::MinimumBufferSize + 10),
        windowOf(view));
}

#if defined(__linux__)
// A pipe read once holds a mebibyte, so that its writer runs on while the
// frames are written.
TEST(InputView, APipeReadOnceIsWidened)
{
    std::ifstream limit("/proc/sys/fs/pipe-max-size");
    long largest = 0;
    SKIP_UNLESS((limit >> largest) && largest >= (1 << 20),
                "this system keeps pipes smaller than a mebibyte");
    test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_TRUE(test::makeFifo(fifo));
    // Open for writing too, so that opening it does not wait for a writer.
    std::FILE* opened = std::fopen(fifo.c_str(), "r+");
    ASSERT_NE(nullptr, opened);
    StdioFile pipe(opened);
    ASSERT_GT(1 << 20, fcntl(fileno(opened), F_GETPIPE_SZ));
    InputView view(pipe);
    view.reset(InputView::Unpositioned::ReadOnce);
    EXPECT_TRUE(view.readOnce());
    EXPECT_EQ(1 << 20, fcntl(fileno(opened), F_GETPIPE_SZ));
}
#endif

} // namespace
} // namespace sorvex
