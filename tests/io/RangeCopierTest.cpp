// Ranges of an input copied to an output in order, whichever of its three
// ways the copier takes: inside the kernel, gathered straight from where
// the view holds them, or through a buffer.
#include "io/RangeCopier.h"

#include "io/InputView.h"
#include "io/StdioFile.h"

#include "support/Fixtures.h"
#include "support/Skip.h"
#include "support/StreamDoubles.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace sorvex {
namespace {

using platform::CopyResult;
using test::Bytes;

struct Range {
    std::uint64_t position;
    std::uint64_t length;
};

// Bytes that differ from their neighbours far around, so that a range
// copied from the wrong place shows.
Bytes counting(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    }
    return bytes;
}

const Bytes source = counting(std::size_t{3} << 20);
// Written through the output's stream before the ranges: the ranges come
// after it, whichever way they go.
const Bytes head = {'H', 'E', 'A', 'D'};

Bytes bytesOf(const std::vector<Range>& ranges)
{
    Bytes bytes;
    for (const Range& range : ranges) {
        const auto from = source.begin() + static_cast<std::ptrdiff_t>(range.position);
        bytes.insert(bytes.end(), from, from + static_cast<std::ptrdiff_t>(range.length));
    }
    return bytes;
}

// 2000 ranges of 1 to 1000 bytes with gaps between them, more than one
// gathered write takes, from start on.
std::vector<Range> shortRanges(std::uint64_t start)
{
    std::vector<Range> ranges;
    for (std::uint64_t i = 0, at = start; i < 2000; ++i) {
        const std::uint64_t length = 1 + i * 37 % 1000;
        ranges.push_back({at, length});
        at += length + 5;
    }
    return ranges;
}

// Long ranges, short ones between them, and ranges back to back.
const std::vector<Range> mixedRanges = {
    {0, 100},         {200, 70000},  {70300, 50},      {70350, 3},
    {80000, 1 << 20}, {1200000, 10}, {1300000, 65536},
};

enum class Input { Mapped, Buffered };
enum class Output { File, Appending, NoFile };

// An output with no file that takes only so many bytes, as a stream on a
// full disk would.
class CrampedStream final : public ByteStream {
public:
    explicit CrampedStream(std::size_t room) : room(room) {}

    std::uint32_t read(void* /*buffer*/, std::uint32_t /*size*/) override { return 0; }
    void seek(std::int64_t /*offset*/, SeekOrigin /*origin*/) override {}
    std::uint32_t write(const void* buffer, std::uint32_t size) override
    {
        const auto taken =
            static_cast<std::uint32_t>(std::min<std::size_t>(size, room - bytes.size()));
        const auto* from = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), from, from + taken);
        return taken;
    }
    std::int64_t tell() override { return static_cast<std::int64_t>(bytes.size()); }
    void close() override {}

    Bytes bytes;

private:
    std::size_t room;
};

class RangeCopierTest : public ::testing::Test {
protected:
    void SetUp() override { test::writeFile(file("in"), source); }

    std::string file(const std::string& name) const { return dir.file(name); }

    // The source as a file of the system's (mapped where the system maps
    // files), or as bytes in memory.
    InputView& input(Input kind, std::uint32_t bufferSize = InputView::DefaultBufferSize)
    {
        if (kind == Input::Mapped) {
            inputStream = std::make_unique<StdioFile>(file("in"), StdioFile::ModeRead);
        } else {
            auto memory = std::make_unique<test::MemoryStream>(source);
            memoryInput = memory.get();
            inputStream = std::move(memory);
        }
        view = std::make_unique<InputView>(*inputStream, bufferSize);
        view->reset();
        return *view;
    }
    ByteStream& output(Output kind)
    {
        std::filesystem::remove(file("out"));
        if (kind == Output::NoFile) {
            outputStream = std::make_unique<test::MemoryStream>(Bytes{});
        } else if (kind == Output::Appending) {
            outputStream = std::make_unique<StdioFile>(std::fopen(file("out").c_str(), "ab"));
        } else {
            outputStream = std::make_unique<StdioFile>(file("out"), StdioFile::ModeWrite);
        }
        return *outputStream;
    }
    // What the output received, once closed.
    Bytes received(Output kind)
    {
        if (kind == Output::NoFile) {
            return static_cast<test::MemoryStream&>(*outputStream).bytes;
        }
        outputStream->close();
        return test::readFile(file("out"));
    }

    test::TempDir dir;
    std::unique_ptr<ByteStream> inputStream;
    test::MemoryStream* memoryInput = nullptr;
    std::unique_ptr<InputView> view;
    std::unique_ptr<ByteStream> outputStream;
};

// The first result that is not Copied, of the appends and then finish().
CopyResult copyAll(RangeCopier& copier, const std::vector<Range>& ranges)
{
    for (const Range& range : ranges) {
        const CopyResult result = copier.append(range.position, range.length);
        if (result != CopyResult::Copied) {
            return result;
        }
    }
    return copier.finish();
}

TEST_F(RangeCopierTest, EveryWayCopiesTheSameBytes)
{
    struct Case {
        const char* what;
        Input input;
        Output output;
        std::vector<Range> ranges;
    };
    const Case cases[] = {
        {"a long range, inside the kernel", Input::Mapped, Output::File, {{1000, (5 << 19) + 7}}},
        {"short ranges, gathered", Input::Mapped, Output::File, shortRanges(3)},
        {"long and short ranges", Input::Mapped, Output::File, mixedRanges},
        // A file opened for appending takes no splice: the copy goes on
        // another way from where the kernel stopped.
        {"a long range into a file opened for appending",
         Input::Mapped,
         Output::Appending,
         {{1000, (5 << 19) + 7}}},
        {"an input that is not mapped, through a buffer", Input::Buffered, Output::File,
         mixedRanges},
        {"an output with no file, through a buffer", Input::Mapped, Output::NoFile, mixedRanges},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteStream& out = output(c.output);
        ASSERT_EQ(head.size(), out.write(head.data(), 4));
        RangeCopier copier(input(c.input), out);
        EXPECT_EQ(CopyResult::Copied, copyAll(copier, c.ranges));
        EXPECT_BYTES_EQ(test::concat({head, bytesOf(c.ranges)}), received(c.output));
    }
}

// A reader walks the view along before it copies what it read, as the
// converter does: gathered ranges the view moves its small buffer past, or
// lets go of in its mapping, are written before their bytes go.
TEST_F(RangeCopierTest, RangesAreWrittenBeforeTheViewMovesOn)
{
    struct Case {
        const char* what;
        Input input;
        std::uint32_t bufferSize;
    };
    const Case cases[] = {
        {"a buffer", Input::Buffered, InputView::MinimumBufferSize},
        {"a mapping", Input::Mapped, InputView::DefaultBufferSize},
    };
    const std::vector<Range> ranges = shortRanges(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputView& walked = input(c.input, c.bufferSize);
        ByteStream& out = output(Output::File);
        RangeCopier copier(walked, out);
        for (const Range& range : ranges) {
            const auto wanted = static_cast<std::uint32_t>(range.length);
            ASSERT_TRUE(walked.withBytes(range.position, wanted,
                                         [](const std::uint8_t*, std::size_t) { return true; }));
            ASSERT_EQ(CopyResult::Copied, copier.append(range.position, range.length));
        }
        ASSERT_EQ(CopyResult::Copied, copier.finish());
        EXPECT_BYTES_EQ(bytesOf(ranges), received(Output::File));
    }
}

// An output that takes fewer bytes than it is given fails the copy; what
// it took is what came first.
TEST_F(RangeCopierTest, OutputThatTakesFewerBytesIsAWriteFailure)
{
    CrampedStream cramped(5000);
    ASSERT_EQ(head.size(), cramped.write(head.data(), 4));
    RangeCopier copier(input(Input::Mapped), cramped);
    EXPECT_EQ(CopyResult::WriteFailed, copyAll(copier, mixedRanges));
    const Bytes expected = test::concat({head, bytesOf(mixedRanges)});
    EXPECT_BYTES_EQ(Bytes(expected.begin(), expected.begin() + 5000), cramped.bytes);
}

TEST_F(RangeCopierTest, FullDeviceIsAWriteFailure)
{
    SKIP_UNLESS(!test::fullDevice().empty(), "this system has no device that is always full");
    struct Case {
        const char* what;
        std::vector<Range> ranges;
    };
    const Case cases[] = {
        {"a long range", {{0, 1 << 20}}},
        {"short ranges", shortRanges(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StdioFile full(test::fullDevice(), StdioFile::ModeWrite);
        RangeCopier copier(input(Input::Mapped), full);
        EXPECT_EQ(CopyResult::WriteFailed, copyAll(copier, c.ranges));
    }
}

// An input that ends before the ranges do, cut short since it was measured:
// a read failure; what reached the output before it is where it belongs.
TEST_F(RangeCopierTest, InputThatEndsEarlyIsAReadFailure)
{
    SKIP_UNLESS(!test::onWindows(), "a file cannot be cut short here while it is open");
    constexpr std::uint64_t end = 1 << 20;
    struct Case {
        const char* what;
        Input input;
        Output output;
        std::vector<Range> ranges;
    };
    const Case cases[] = {
        {"a long range, inside the kernel", Input::Mapped, Output::File, {{100, 2 << 20}}},
        // The kernel takes no appending output: the rest is read from the
        // file, which ends.
        {"a long range, read from the file", Input::Mapped, Output::Appending, {{100, 2 << 20}}},
        {"short ranges, gathered", Input::Mapped, Output::File, shortRanges(end - 100000)},
        {"through a buffer", Input::Buffered, Output::File, mixedRanges},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RangeCopier copier(input(c.input), output(c.output));
        if (c.input == Input::Mapped) {
            std::filesystem::resize_file(file("in"), end);
        } else {
            memoryInput->readableUpTo = end;
        }
        EXPECT_EQ(CopyResult::ReadFailed, copyAll(copier, c.ranges));
        const Bytes expected = bytesOf(c.ranges);
        const Bytes got = received(c.output);
        EXPECT_LE(got.size(), expected.size());
        EXPECT_BYTES_EQ(
            Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(got.size(), expected.size()))),
            got);
        test::writeFile(file("in"), source);
    }
}

} // namespace
} // namespace sorvex
