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
// pass on, as a device error would make them; every byte of the input
// passes through its read, into a buffer of bufferSize.
class FailingReader final : public test::UnmappedReader {
public:
    FailingReader(const std::string& name, int failingPass, std::uint64_t failingFrom,
                  std::uint32_t bufferSize)
        : UnmappedReader(name, bufferSize), failingPass(failingPass), failingFrom(failingFrom)
    {
    }

    std::uint32_t read(void* buffer, std::uint32_t size) override
    {
        if (pass < failingPass) {
            return Ac3Reader::read(buffer, size);
        }
        const auto position = static_cast<std::uint64_t>(tell());
        const std::uint64_t readable = position < failingFrom ? failingFrom - position : 0;
        return Ac3Reader::read(buffer,
                               static_cast<std::uint32_t>(std::min<std::uint64_t>(size, readable)));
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
class LargeReader final : public test::UnmappedReader, public ConversionObserver {
public:
    explicit LargeReader(const std::string& name) : UnmappedReader(name) {}

    std::int64_t tell() override
    {
        return measuring ? std::int64_t{5} << 30 : UnmappedReader::tell();
    }
    void seek(std::int64_t offset, SeekOrigin origin) override
    {
        measuring = origin == SeekOrigin::End;
        UnmappedReader::seek(offset, origin);
    }
    std::uint32_t read(void* buffer, std::uint32_t size) override
    {
        ++reads;
        return UnmappedReader::read(buffer, size);
    }
    void reading() override { readsBeforeTheWalk = reads; }

    int reads = 0;
    int readsBeforeTheWalk = -1;

private:
    bool measuring = false;
};

// Over 4 GiB, where a total may not fit the 32-bit fields, the input is
// read twice even into a file of the program's own, so that such a total
// is refused before anything is written: the walk that decides is told
// before it reads the first byte.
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
// whatever the stream, the input read through a mapping or through a small
// buffer.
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
        for (const bool mapped : {true, false}) {
            SCOPED_TRACE(mapped ? "mapped" : "through a buffer");
            ConversionResult results[2];
            test::RecordingObserver observers[2];
            Bytes files[2];
            for (int i = 0; i < 2; ++i) {
                const std::string out = dir.file("out.wav");
                std::unique_ptr<Ac3Reader> reader =
                    mapped
                        ? std::make_unique<Ac3Reader>(in, StdioFile::ModeRead)
                        : std::make_unique<test::UnmappedReader>(in, InputView::MinimumBufferSize);
                results[i] = convert(*reader, out, i == 0 ? onePass : twoPasses, observers[i]);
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

// A pipe as input is read once, in one pass, into a file; where two passes
// are needed (an output the program cannot write the start of again, or two
// passes asked for) it is refused as it cannot be positioned, with the byte
// stream's own words, and no output is made.
TEST(Conversion, PipeAsInput)
{
    test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    SKIP_UNLESS(test::makeFifo(fifo), "this system has no FIFOs");
    const Bytes frame = test::ac3Frame(test::k48k448);
    const Bytes stream = test::concat({test::junk(100), test::repeatFrame(frame, 700)});
    const std::string out = dir.file("out.wav");
    {
        std::thread feeder([&] {
            std::FILE* writer = std::fopen(fifo.c_str(), "wb");
            ASSERT_NE(nullptr, writer);
            EXPECT_EQ(stream.size(), std::fwrite(stream.data(), 1, stream.size(), writer));
            std::fclose(writer);
        });
        test::RecordingObserver observer;
        EXPECT_FALSE(convert(fifo, out, onePass, observer).failure);
        feeder.join();
        EXPECT_BYTES_EQ(test::expectedWav(test::stereo448(700), test::repeatFrame(frame, 700)),
                        test::readFile(out));
        std::filesystem::remove(out);
    }
    struct Case {
        const char* what;
        std::string output;
        ConversionSettings settings;
        Failure failure;
        const char* message; // how the failure's message starts
    };
    const Case cases[] = {
        {"two passes asked for", out, twoPasses, Failure::InputStream, "Failed to seek file "},
        // Nothing read, nothing written: its own line names both.
        {"an output written directly", test::nullDevice(), onePass, Failure::NeitherPositioned, ""},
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
