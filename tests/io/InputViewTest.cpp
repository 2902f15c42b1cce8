#include "io/InputView.h"

#include "io/StdioFile.h"

#include "support/Fixtures.h"
#include "support/Skip.h"
#include "support/StreamDoubles.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// The bytes withBytes hands out from position, and whether it did.
struct Handed {
    bool read;
    Bytes bytes;
};

Handed handed(InputView& view, std::uint64_t position, std::uint32_t wanted)
{
    // Inside, the bytes are read but only plain values written, as
    // withBytes asks: a read that fails jumps out of it. More than a mapped
    // view hands out at once fits.
    Handed result{false, Bytes(2 * InputView::ReadAhead)};
    std::size_t count = 0;
    result.read = view.withBytes(position, wanted,
                                 [&](const std::uint8_t* from, std::size_t size) {
                                     count = std::min(size, result.bytes.size());
                                     std::memcpy(result.bytes.data(), from, count);
                                     return true;
                                 })
                      .has_value();
    result.bytes.resize(result.read ? count : 0);
    return result;
}

// The bytes handed out and copied are the input's, also where they
// straddle a buffer's edge; at least as many as wanted are handed out at
// once, all that remain near the end, and none past it.
void expectAnswers(InputView& view, const Bytes& bytes)
{
    const std::uint64_t size = bytes.size();
    ASSERT_EQ(size, view.length());
    for (const std::uint64_t position :
         {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{InputView::MinimumBufferSize - 3},
          std::uint64_t{2 * InputView::MinimumBufferSize + 1}, size - 10, size - 1}) {
        for (const std::uint32_t wanted : {1u, 7u, InputView::MaxWanted}) {
            SCOPED_TRACE(::testing::Message() << position << " " << wanted);
            const Handed at = handed(view, position, wanted);
            EXPECT_TRUE(at.read);
            ASSERT_GE(at.bytes.size(), std::min<std::uint64_t>(wanted, size - position));
            ASSERT_LE(at.bytes.size(), size - position);
            EXPECT_BYTES_EQ(
                Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                      bytes.begin() + static_cast<std::ptrdiff_t>(position + at.bytes.size())),
                at.bytes);
            Bytes out(wanted, 0xEE);
            const std::uint32_t count = view.read(position, out.data(), wanted);
            ASSERT_EQ(std::min<std::uint64_t>(wanted, size - position), count);
            EXPECT_BYTES_EQ(Bytes(at.bytes.begin(), at.bytes.begin() + count),
                            Bytes(out.begin(), out.begin() + count));
        }
    }
    EXPECT_FALSE(handed(view, size, 1).read);
    EXPECT_FALSE(view.failed());
}

const Bytes threeBuffersLong = test::junk(3 * InputView::MinimumBufferSize + 100);

TEST(InputView, AnswersDoNotDependOnTheBufferSize)
{
    for (const std::uint32_t bufferSize :
         {1u, InputView::MinimumBufferSize, InputView::MinimumBufferSize + 999,
          InputView::DefaultBufferSize}) {
        SCOPED_TRACE(bufferSize);
        MemoryStream stream(threeBuffersLong);
        InputView view(stream, bufferSize);
        view.reset();
        EXPECT_EQ(nullptr, view.bytesAt(0, 1));
        expectAnswers(view, threeBuffersLong);
    }
}

// A file of the system's, read through a mapping of it.
class MappedInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_UNLESS(!test::onWindows(),
                    "this system reads the input through a buffer, never a mapping");
    }
    // A view of bytes written to a file, measured and mapped.
    InputView& open(const Bytes& bytes)
    {
        test::writeFile(dir.file("in"), bytes);
        stream = std::make_unique<StdioFile>(dir.file("in"), StdioFile::ModeRead);
        view = std::make_unique<InputView>(*stream);
        view->reset();
        EXPECT_NE(nullptr, view->bytesAt(0, bytes.size()));
        return *view;
    }

    test::TempDir dir;
    std::unique_ptr<StdioFile> stream;
    std::unique_ptr<InputView> view;
};

TEST_F(MappedInput, AnswersAreThoseOfTheBuffer)
{
    InputView& mapped = open(threeBuffersLong);
    expectAnswers(mapped, threeBuffersLong);
    EXPECT_EQ(threeBuffersLong[5], *mapped.bytesAt(5, 1));
    EXPECT_EQ(nullptr, mapped.bytesAt(threeBuffersLong.size() - 1, 2));
}

// Bytes far past the part read in at once (ReadAhead), and then behind what
// has been dropped, are the file's.
TEST_F(MappedInput, FarApartBytesAreRead)
{
    const std::size_t far = 3 * (InputView::ReadAhead + InputView::DropLag);
    InputView& mapped =
        open(test::concat({test::junk(1000), {0x0B}, test::junk(far), {0x0B}, test::junk(10)}));
    EXPECT_EQ(0x0B, handed(mapped, 1001 + far, 1).bytes.at(0));
    EXPECT_EQ(0x0B, handed(mapped, 1000, 1).bytes.at(0));
    std::uint8_t byte = 0;
    EXPECT_EQ(1u, mapped.read(1000, &byte, 1));
    EXPECT_EQ(0x0B, byte);
    EXPECT_FALSE(mapped.failed());
}

// The file ends on a page boundary (64 KiB is a whole number of pages on
// every system) with the five bytes of a frame's synchronization
// information: they are read, and nothing past the end is.
TEST_F(MappedInput, FragmentAtAPageAlignedEnd)
{
    const Bytes fragment = test::syncInfo(0, 28);
    InputView& mapped = open(test::concat({test::junk(65536 - 5), fragment}));
    EXPECT_BYTES_EQ(fragment, handed(mapped, 65531, 7).bytes);
    Bytes out(7, 0xEE);
    EXPECT_EQ(5u, mapped.read(65531, out.data(), 7));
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
    EXPECT_FALSE(handed(mapped, length - 1, 1).read);
    EXPECT_TRUE(mapped.failed());
    std::uint8_t byte = 0;
    EXPECT_EQ(0u, mapped.read(length - 1, &byte, 1));
    // Measured anew, the shorter file reads without failing.
    mapped.reset();
    EXPECT_EQ(65536u, mapped.length());
    EXPECT_TRUE(handed(mapped, 65535, 1).read);
    EXPECT_FALSE(mapped.failed());
}

TEST(InputView, AReadThatStopsShortOfTheLengthIsAFailure)
{
    MemoryStream stream(test::junk(3 * InputView::MinimumBufferSize));
    InputView view(stream, InputView::MinimumBufferSize);
    view.reset();
    stream.readableUpTo = InputView::MinimumBufferSize + 90;
    const std::uint64_t far = 2 * InputView::MinimumBufferSize;
    EXPECT_FALSE(handed(view, far, 1).read);
    EXPECT_TRUE(view.failed());
    Bytes out(20, 0);
    EXPECT_EQ(0u, view.read(far, out.data(), 20));
    // A new measurement starts afresh.
    stream.readableUpTo = stream.bytes.size();
    view.reset();
    EXPECT_EQ(20u, view.read(far, out.data(), 20));
    EXPECT_FALSE(view.failed());
}

TEST(InputView, EmptyInput)
{
    MemoryStream stream({});
    InputView view(stream);
    view.reset();
    EXPECT_EQ(0u, view.length());
    EXPECT_FALSE(handed(view, 0, 1).read);
    std::uint8_t byte = 0;
    EXPECT_EQ(0u, view.read(0, &byte, 1));
    EXPECT_FALSE(view.failed());
}

// Bytes in memory that cannot be positioned, as a pipe's.
std::unique_ptr<MemoryStream> pipeOf(const Bytes& bytes)
{
    auto stream = std::make_unique<MemoryStream>(bytes);
    stream->positionable = false;
    return stream;
}

// An input that cannot be positioned is read once when allowed: its bytes
// front to back, across the buffer's edges, and no second start.
TEST(InputView, ReadOnceFrontToBack)
{
    const std::unique_ptr<MemoryStream> stream = pipeOf(threeBuffersLong);
    InputView view(*stream, InputView::MinimumBufferSize);
    EXPECT_THROW(view.reset(), std::string);
    view.reset(InputView::Unpositioned::ReadOnce);
    EXPECT_TRUE(view.readOnce());
    EXPECT_EQ(platform::NoFile, view.nativeFile());
    const std::uint64_t size = threeBuffersLong.size();
    for (const std::uint64_t position :
         {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{InputView::MinimumBufferSize - 3},
          std::uint64_t{2 * InputView::MinimumBufferSize + 1}, size - 10, size - 1}) {
        SCOPED_TRACE(position);
        const Handed at = handed(view, position, 7);
        EXPECT_TRUE(at.read);
        const auto from = threeBuffersLong.begin() + static_cast<std::ptrdiff_t>(position);
        ASSERT_GE(at.bytes.size(), std::min<std::uint64_t>(7, size - position));
        EXPECT_BYTES_EQ(Bytes(from, from + static_cast<std::ptrdiff_t>(at.bytes.size())), at.bytes);
    }
    EXPECT_FALSE(handed(view, size, 1).read);
    EXPECT_EQ(size, view.length());
    EXPECT_FALSE(view.failed());
    EXPECT_THROW(view.reset(InputView::Unpositioned::ReadOnce), std::string);
}

// Read once, a read that fails is no end of the input, wherever it comes;
// an input that ends early is one.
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
        const std::unique_ptr<MemoryStream> stream = pipeOf(threeBuffersLong);
        stream->readableUpTo = c.readableUpTo;
        stream->cutShort = c.cutShort;
        InputView view(*stream, InputView::MinimumBufferSize);
        view.reset(InputView::Unpositioned::ReadOnce);
        for (std::uint64_t position = 0; position < threeBuffersLong.size() &&
                                         handed(view, position, InputView::MaxWanted).read;
             position += InputView::MaxWanted) {
        }
        EXPECT_EQ(!c.cutShort, view.failed());
        if (c.cutShort) {
            EXPECT_EQ(c.readableUpTo, view.length());
        }
    }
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
