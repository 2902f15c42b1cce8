// Ranges of an input's windows copied to an output in order, gathered into
// few writes, and a failed write that stays failed.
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

// 3000 ranges of 1 to 1000 bytes with gaps between them, more than one
// gathered write takes, from start on.
std::vector<Range> shortRanges(std::uint64_t start)
{
    std::vector<Range> ranges;
    for (std::uint64_t i = 0, at = start; i < 3000; ++i) {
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

// An output with no file that takes only so many bytes, as a stream on a
// full disk would, and then as many again once more room is made.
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
    std::size_t room;
};

enum class Output { File, NoFile };

class RangeCopierTest : public ::testing::Test {
protected:
    // The source as a file, walked in windows of bufferSize.
    InputView& input(std::uint32_t bufferSize = InputView::DefaultBufferSize)
    {
        test::writeFile(dir.file("in"), source);
        inputStream = std::make_unique<StdioFile>(dir.file("in"), StdioFile::ModeRead);
        view = std::make_unique<InputView>(*inputStream, bufferSize);
        view->reset();
        view->readOn(0);
        return *view;
    }
    ByteStream& output(Output kind)
    {
        std::filesystem::remove(dir.file("out"));
        if (kind == Output::NoFile) {
            outputStream = std::make_unique<test::MemoryStream>(Bytes{});
        } else {
            outputStream = std::make_unique<StdioFile>(dir.file("out"), StdioFile::ModeWrite);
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
        return test::readFile(dir.file("out"));
    }
    // Appends the ranges window by window, as a walk does: each window's
    // ranges, written out before it moves on past them (a range that
    // crosses its end waits for the next); the first result that is not
    // Copied.
    CopyResult copyAll(RangeCopier& copier, const std::vector<Range>& ranges)
    {
        for (auto range = ranges.begin(); range != ranges.end();) {
            if (range->position + range->length <= view->end()) {
                const CopyResult result = copier.append(range->position, range->length);
                if (result != CopyResult::Copied) {
                    return result;
                }
                ++range;
                continue;
            }
            const CopyResult result = copier.writeOut();
            if (result != CopyResult::Copied) {
                return result;
            }
            view->readOn(std::min(range->position, view->end()));
        }
        return copier.writeOut();
    }

    test::TempDir dir;
    std::unique_ptr<ByteStream> inputStream;
    std::unique_ptr<InputView> view;
    std::unique_ptr<ByteStream> outputStream;
};

TEST_F(RangeCopierTest, CopiesTheRangesOfEachWindow)
{
    struct Case {
        const char* what;
        std::uint32_t bufferSize;
        Output output;
        std::vector<Range> ranges;
    };
    const Case cases[] = {
        {"short ranges, more than a write takes", InputView::DefaultBufferSize, Output::File,
         shortRanges(3)},
        {"short ranges across small windows", InputView::MinimumBufferSize, Output::File,
         shortRanges(3)},
        {"long and short ranges", InputView::DefaultBufferSize + 100, Output::File, mixedRanges},
        {"an output with no file", InputView::DefaultBufferSize + 100, Output::NoFile, mixedRanges},
        // Where short pieces are gathered into one write, a longer one is not
        // written before them.
        {"a short range, then a longer one",
         InputView::DefaultBufferSize,
         Output::File,
         {{0, 100}, {200, 40000}, {40300, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteStream& out = output(c.output);
        ASSERT_EQ(head.size(), out.write(head.data(), 4));
        RangeCopier copier(input(c.bufferSize), out);
        EXPECT_EQ(CopyResult::Copied, copyAll(copier, c.ranges));
        EXPECT_BYTES_EQ(test::concat({head, bytesOf(c.ranges)}), received(c.output));
    }
}

// An output that takes fewer bytes than it is given fails the copy, and
// the copy stays failed: nothing more is written, though the output would
// take it now.
TEST_F(RangeCopierTest, OutputThatTakesFewerBytesIsAWriteFailure)
{
    CrampedStream cramped(5000);
    ASSERT_EQ(head.size(), cramped.write(head.data(), 4));
    RangeCopier copier(input(), cramped);
    EXPECT_EQ(CopyResult::WriteFailed, copyAll(copier, mixedRanges));
    cramped.room = std::size_t{10} << 20;
    EXPECT_EQ(CopyResult::WriteFailed, copier.append(0, 10));
    EXPECT_EQ(CopyResult::WriteFailed, copier.writeOut());
    const Bytes expected = test::concat({head, bytesOf(mixedRanges)});
    EXPECT_BYTES_EQ(Bytes(expected.begin(), expected.begin() + 5000), cramped.bytes);
}

TEST_F(RangeCopierTest, FullDeviceIsAWriteFailure)
{
    SKIP_UNLESS(!test::fullDevice().empty(), "this system has no device that is always full");
    StdioFile full(test::fullDevice(), StdioFile::ModeWrite);
    RangeCopier copier(input(), full);
    EXPECT_EQ(CopyResult::WriteFailed, copyAll(copier, shortRanges(0)));
}

} // namespace
} // namespace sorvex
