// The conversion's core in process: its passes, what it tells its observer
// and the failures it ends with.
#include "convert/Conversion.h"

#include "ac3/Ac3Reader.h"
#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/RecordingConsole.h"
#include "support/Skip.h"
#include "support/StreamDoubles.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace sorvex {
namespace {

using Passes = ConversionSettings::Passes;
using test::Bytes;

const ConversionSettings onePass{/*copyWholeFile=*/true, Passes::Fewest};
const ConversionSettings twoPasses{/*copyWholeFile=*/true, Passes::Two};

// A reader whose reads of the bytes from failingFrom on fail from a given
// pass on, as a device error would make them, read into a buffer of
// bufferSize.
class FailingReader final : public Ac3Reader {
public:
    FailingReader(const std::string& name, int failingPass, std::uint64_t failingFrom,
                  std::uint32_t bufferSize)
        : Ac3Reader(name, StdioFile::ModeRead, bufferSize), failingPass(failingPass),
          failingFrom(failingFrom)
    {
    }

    std::uint32_t readAt(std::uint64_t position, void* buffer, std::uint32_t size) override
    {
        if (pass < failingPass) {
            return Ac3Reader::readAt(position, buffer, size);
        }
        const std::uint64_t readable = position < failingFrom ? failingFrom - position : 0;
        return Ac3Reader::readAt(
            position, buffer, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, readable)));
    }
    void seek(std::int64_t offset, SeekOrigin origin) override
    {
        if (origin == SeekOrigin::End) {
            ++pass; // every pass measures the input first
        }
        Ac3Reader::seek(offset, origin);
    }

private:
    int failingPass;
    std::uint64_t failingFrom;
    int pass = 0;
};

// A read that fails in either pass fails the run with no output, also one
// past every frame the second pass copies; the report is told only when
// the walk that decided the stream read it all.
TEST(Conversion, ReadFailureInEitherPassFailsTheRun)
{
    const Bytes frame = test::ac3Frame(test::k48k448);
    struct Case {
        const char* what;
        Bytes input;
        ConversionSettings settings;
        int failingPass;
        std::uint64_t failingFrom;
        std::vector<std::string> events;
    };
    const std::vector<std::string> wholeWalk = {"reading", "walked", "writing"};
    const Bytes clean = test::repeatFrame(frame, 10);
    const Bytes dirty = test::repeatFrame(test::concat({test::junk(10), frame}), 10);
    // Past the first buffer: the frames, then junk whose second half fails.
    const Bytes trailingJunk = test::concat({test::repeatFrame(frame, 20), test::junk(20000)});
    const Case cases[] = {
        {"the one pass", clean, onePass, 1, 0, {"reading"}},
        {"the first of two passes", clean, twoPasses, 1, 0, {"reading"}},
        {"second pass, one run", clean, twoPasses, 2, 0, wholeWalk},
        {"second pass, frame by frame", dirty, twoPasses, 2, 0, wholeWalk},
        {"second pass, after the last frame", trailingJunk, twoPasses, 2, 20 * 1792 + 10000,
         wholeWalk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string in = dir.file("in.ac3");
        const std::string out = dir.file("out.wav");
        test::writeFile(in, c.input);
        FailingReader reader(in, c.failingPass, c.failingFrom, InputView::MinimumBufferSize);
        test::RecordingObserver observer;
        const ConversionResult result = convert(reader, out, c.settings, observer);
        EXPECT_EQ(Failure::ReadFailed, result.failure);
        EXPECT_FALSE(result.temporaryLeft);
        EXPECT_EQ(c.events, observer.events);
        EXPECT_FALSE(test::fileExists(out));
    }
}

// A reader whose input claims to be over 4 GiB, and that counts its reads
// and what its observer was told before them.
class LargeReader final : public Ac3Reader, public ConversionObserver {
public:
    explicit LargeReader(const std::string& name) : Ac3Reader(name, StdioFile::ModeRead) {}

    std::int64_t tell() override { return measuring ? std::int64_t{5} << 30 : Ac3Reader::tell(); }
    void seek(std::int64_t offset, SeekOrigin origin) override
    {
        measuring = origin == SeekOrigin::End;
        Ac3Reader::seek(offset, origin);
    }
    std::uint32_t readAt(std::uint64_t position, void* buffer, std::uint32_t size) override
    {
        ++reads;
        return Ac3Reader::readAt(position, buffer, size);
    }
    void reading() override { readsBeforeTheWalk = reads; }

    int reads = 0;
    int readsBeforeTheWalk = -1;

private:
    bool measuring = false;
};

// Over 4 GiB, where the data may not fit the 32-bit fields, the input is
// read twice even into a file of the program's own, so that the headers'
// layout is known before they are written and no data has to move: the
// walk that decides is told before it reads the first byte.
TEST(Conversion, AnInputOver4GiBIsReadTwice)
{
    test::TempDir dir;
    const std::string in = dir.file("in.ac3");
    test::writeFile(in, test::repeatFrame(test::ac3Frame(test::k48k448), 10));
    LargeReader reader(in);
    const ConversionResult result = convert(reader, dir.file("out.wav"), onePass, reader);
    EXPECT_EQ(Failure::ReadFailed, result.failure); // the file ends long before 5 GiB
    EXPECT_EQ(0, reader.readsBeforeTheWalk);
    EXPECT_LT(0, reader.reads);
    EXPECT_EQ((std::vector<std::string>{"in.ac3"}), dir.entries());
}

// One pass and two tell the same, end the same and write the same file,
// whatever the stream, the input read through the usual buffer or the
// smallest.
TEST(Conversion, OnePassAndTwoGiveTheSameFile)
{
    const Bytes frame = test::ac3Frame(test::k48k448);
    const Bytes frame44 = test::ac3Frame(test::k44k384Odd);
    const Bytes independent = test::eac3Frame({0, 0, 0, 3, 1024}, 7, true);
    const Bytes dependent = test::eac3Frame({1, 0, 0, 3, 512}, 6, false);
    const Bytes falseHeader = {0x0B, 0x77, 0x5C, 0x31, 0xA5, 0x40, 0x40};
    struct Case {
        const char* what;
        Bytes input;
    };
    const Case cases[] = {
        {"clean", test::repeatFrame(frame, 200)},
        {"dirty", test::repeatFrame(test::concat({test::junk(64), frame}), 200)},
        {"cut short",
         test::concat({test::repeatFrame(frame, 50), Bytes(frame.begin(), frame.begin() + 700)})},
        {"mixed rates",
         test::concat({test::repeatFrame(frame, 40), frame44, test::repeatFrame(frame, 60)})},
        {"E-AC-3 with a dependent substream",
         test::repeatFrame(test::concat({independent, dependent}), 50)},
        {"AC-3 core with an E-AC-3 extension",
         test::repeatFrame(test::concat({frame, dependent}), 50)},
        {"false headers before a damaged first frame",
         test::concat({test::junk(3000), falseHeader, test::junk(5000), test::damaged(frame),
                       test::repeatFrame(frame, 30)})},
        // The second walk accepts nothing before the reference, even of its
        // kind and rate.
        {"a damaged frame before the reference",
         test::concat({test::damaged(frame), test::repeatFrame(frame, 2), test::junk(100),
                       test::repeatFrame(frame, 10)})},
        // The second walk looks inside frames again where the first did not
        // accept one for what it hid.
        {"a header of the stream's rate between frames",
         test::concat({test::repeatFrame(frame, 20),
                       {0x0B, 0x77, 0x5C, 0x31, 0x25, 0x40, 0x40},
                       test::repeatFrame(frame, 20)})},
        {"no frame that can start a stream", test::repeatFrame(dependent, 20)},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string in = dir.file("in.ac3");
        test::writeFile(in, c.input);
        for (const std::uint32_t bufferSize :
             {InputView::DefaultBufferSize, InputView::MinimumBufferSize}) {
            SCOPED_TRACE(bufferSize);
            ConversionResult results[2];
            test::RecordingObserver observers[2];
            Bytes files[2];
            for (int i = 0; i < 2; ++i) {
                const std::string out = dir.file("out.wav");
                Ac3Reader reader(in, StdioFile::ModeRead, bufferSize);
                results[i] = convert(reader, out, i == 0 ? onePass : twoPasses, observers[i]);
                files[i] = test::fileExists(out) ? test::readFile(out) : Bytes{};
                std::filesystem::remove(out);
            }
            EXPECT_EQ(results[1].failure, results[0].failure);
            EXPECT_EQ(observers[1].events, observers[0].events);
            const ConversionReport& one = observers[0].report;
            const ConversionReport& two = observers[1].report;
            EXPECT_EQ(two.sampleRate, one.sampleRate);
            EXPECT_EQ(two.totalValidFrameSize, one.totalValidFrameSize);
            EXPECT_EQ(two.averageBitrate, one.averageBitrate);
            EXPECT_EQ(two.sampleCount, one.sampleCount);
            EXPECT_EQ(two.frameCount, one.frameCount);
            EXPECT_BYTES_EQ(files[1], files[0]);
        }
    }
}

// The input is read a window at a time (here the smallest, 16 KiB, the
// first from offset 0): a frame whose bytes, header or sync word the first
// window's end cuts through is found whole, read by position or once, in
// one pass or two, clean or with junk after every frame.
TEST(Conversion, FramesAcrossTheWindowsEdge)
{
    const Bytes frame = test::ac3Frame(test::k48k448);
    constexpr std::uint32_t window = InputView::MinimumBufferSize;
    // How far before the window's end a frame starts.
    struct Case {
        const char* what;
        std::uint32_t before;
    };
    const Case cases[] = {
        {"its body", 1000},   {"its header", 4},         {"byte 6 of its header", 6},
        {"its sync word", 1}, {"right at its start", 0}, {"the frame before's end", 1792},
    };
    for (const bool dirty : {false, true}) {
        const Bytes unit = dirty ? test::concat({frame, test::junk(64)}) : frame;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (dirty ? ", dirty" : ", clean"));
            // Junk, then frames from where one starts before bytes before
            // the window's end.
            const std::size_t lead = (window - c.before) % unit.size();
            test::TempDir dir;
            const std::string in = dir.file("in.ac3");
            test::writeFile(in, test::concat({test::junk(lead), test::repeatFrame(unit, 30)}));
            const Bytes expected =
                test::expectedWav(test::stereo448(30), test::repeatFrame(frame, 30));
            for (int way = 0; way < 3; ++way) {
                SCOPED_TRACE(way == 0 ? "one pass" : way == 1 ? "two passes" : "read once");
                std::unique_ptr<Ac3Reader> reader =
                    way == 2 ? std::make_unique<test::ReadOnceReader>(in, window)
                             : std::make_unique<Ac3Reader>(in, StdioFile::ModeRead, window);
                const std::string out = dir.file("out.wav");
                test::RecordingObserver observer;
                EXPECT_FALSE(
                    convert(*reader, out, way == 1 ? twoPasses : onePass, observer).failure);
                EXPECT_BYTES_EQ(expected, test::readFile(out));
                EXPECT_EQ(30u, observer.report.frameCount);
                std::filesystem::remove(out);
            }
        }
    }
}

// A stream past 2^32 samples, of the smallest E-AC-3 frames (8 bytes, 1536
// samples each: 22 MB), is an RF64 file byte for byte, the same in one pass
// (its data moved on for the larger headers), in two (the headers first)
// and read once from a pipe; into the null device it converts as well.
TEST(Conversion, PastTheLast32BitSampleCountRf64)
{
    test::TempDir dir;
    const std::string in = dir.file("in.ec3");
    constexpr std::uint64_t frames = 2796203; // 2^32 + 512 samples
    const Bytes frame = test::eac3Frame({0, 0, 0, 3, 8});
    const Bytes data = test::repeatFrame(frame, frames);
    test::writeFile(in, data);
    // Stereo at 48 kHz, 8 bytes every 1536 samples: 250 bytes a second.
    Bytes expected = test::expectedRf64Header(
        {2, 48000, 250, 8, 0x3, frames * 1536, 1536, /*eac3=*/true}, data.size());
    expected.insert(expected.end(), data.begin(), data.end());
    const std::string fifo = dir.file("fifo");
    struct Case {
        const char* what;
        ConversionSettings settings;
        bool pipe;
        std::string out;
    };
    const Case cases[] = {
        {"one pass", onePass, false, dir.file("out.wav")},
        {"two passes", twoPasses, false, dir.file("out.wav")},
        {"into the null device", onePass, false, test::nullDevice()},
        {"a pipe", onePass, true, dir.file("out.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SKIP_UNLESS(!c.pipe || test::makeFifo(fifo), "this system has no FIFOs");
        std::thread feeder;
        if (c.pipe) {
            feeder = std::thread([&] {
                std::FILE* writer = std::fopen(fifo.c_str(), "wb");
                ASSERT_NE(nullptr, writer);
                EXPECT_EQ(data.size(), std::fwrite(data.data(), 1, data.size(), writer));
                std::fclose(writer);
            });
        }
        test::RecordingObserver observer;
        EXPECT_FALSE(convert(c.pipe ? fifo : in, c.out, c.settings, observer).failure);
        if (feeder.joinable()) {
            feeder.join();
        }
        EXPECT_EQ(frames * 1536, observer.report.sampleCount);
        if (c.out != test::nullDevice()) {
            EXPECT_BYTES_EQ(expected, test::readFile(c.out));
            std::filesystem::remove(c.out);
        }
    }
}

// A pipe as input is read once, in one pass, into a file or into the null
// device, which keeps nothing; where two passes are needed (an output the
// program cannot write the start of again, or two passes asked for) it is
// refused as it cannot be positioned, with the byte stream's own words, and
// no output is made.
TEST(Conversion, PipeAsInput)
{
    test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    SKIP_UNLESS(test::makeFifo(fifo), "this system has no FIFOs");
    const Bytes frame = test::ac3Frame(test::k48k448);
    const Bytes stream = test::concat({test::junk(100), test::repeatFrame(frame, 700)});
    const std::string out = dir.file("out.wav");
    std::vector<std::string> outputs = {out};
    if (!test::onWindows()) {
        outputs.push_back("/dev/null"); // NUL is a device like any other there
    }
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        std::thread feeder([&] {
            std::FILE* writer = std::fopen(fifo.c_str(), "wb");
            ASSERT_NE(nullptr, writer);
            EXPECT_EQ(stream.size(), std::fwrite(stream.data(), 1, stream.size(), writer));
            std::fclose(writer);
        });
        test::RecordingObserver observer;
        EXPECT_FALSE(convert(fifo, output, onePass, observer).failure);
        feeder.join();
        EXPECT_EQ(700u, observer.report.frameCount);
    }
    EXPECT_BYTES_EQ(test::expectedWav(test::stereo448(700), test::repeatFrame(frame, 700)),
                    test::readFile(out));
    std::filesystem::remove(out);
    struct Case {
        const char* what;
        std::string output;
        ConversionSettings settings;
        Failure failure;
        const char* message; // how the failure's message starts
    };
    // A device that keeps what it is given (here /dev/zero stands for one),
    // and NUL on Windows: written directly, headers first.
    const std::string device = test::onWindows() ? test::nullDevice() : "/dev/zero";
    const Case cases[] = {
        {"two passes asked for", out, twoPasses, Failure::InputStream, "Failed to seek file "},
        // Nothing read, nothing written: its own line names both.
        {"an output written directly", device, onePass, Failure::NeitherPositioned, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held open for writing, so that opening it for reading does not wait.
        std::FILE* writer = std::fopen(fifo.c_str(), "r+");
        ASSERT_NE(nullptr, writer);
        test::RecordingObserver observer;
        const ConversionResult result = convert(fifo, c.output, c.settings, observer);
        EXPECT_EQ(c.failure, result.failure);
        EXPECT_EQ(0u, result.message.find(c.message)) << result.message;
        if (c.failure == Failure::NeitherPositioned) {
            EXPECT_TRUE(observer.events.empty()) << "no walk is told of: none was made";
        }
        EXPECT_FALSE(test::fileExists(out));
        std::fclose(writer);
    }
}

} // namespace
} // namespace sorvex
