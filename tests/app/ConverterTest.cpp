// The driver's switches, called in process.
#include "app/Converter.h"

#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/StreamDoubles.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace sorvex {
namespace {

using test::Bytes;

// Runs the conversion inside the test process and checks its return value, its console text and
// the file it leaves. Most tests go through convert, which pairs the result with the captured
// output; those that need a reader of their own pass it to the overload of convertAc3ToWav that
// takes one and do the capture themselves. Failures show up in two ways: a result of -1 with a
// line on the console, or a thrown std::string when the input is missing or cannot be positioned.
// Some tests compare with fixed text or bytes, others compare two runs with each other. Files live
// in a TempDir made by each test or case.
struct Outcome {
    int result;
    std::string console;
};

// The capture ends only when GetCapturedStdout is reached, so this suits conversions that return.
// Tests that expect an exception call convertAc3ToWav directly.
Outcome convert(const std::string& in, const std::string& out, const ConversionOptions& options)
{
    ::testing::internal::CaptureStdout();
    // Kept in a variable so that the conversion has finished printing before the captured text is
    // fetched.
    const int result = convertAc3ToWav(in, out, options);
    return {result, ::testing::internal::GetCapturedStdout()};
}

// Neither progress lines nor the report.
const ConversionOptions quiet{/*copyWholeFile=*/true, /*verbose=*/false, /*printStatistics=*/false};

// The report for two 1792-byte frames of 1536 samples at 48000 Hz: 2 x 1792 = 3584 bytes, 2 x 1536
// = 3072 samples, and 3584 x 8 bits over 3072 / 48000 = 0.064 s gives 448000 bit/s, or 56000 bytes
// per second.
const std::string report = "Sampling Rate = 48000 / Total Valid Frame Size = 3584\r\n"
                           "Average Bitrate = 448000 (8 x 56000)\r\n"
                           "Sample number = 3072\r\n"
                           "FrameNumber = 2\r\n";

TEST(Converter, SwitchesSelectTheConsoleLines)
{
    test::TempDir dir;
    const std::string in = dir.file("in.ac3");
    const std::string out = dir.file("out.wav");
    test::writeFile(in, test::repeatFrame(test::ac3Frame(test::k48k448), 2));
    // The verbose lines come in two parts because the report, when asked for, is printed between
    // them: after the statistics are read and before the writing is announced.
    const std::string progress1 =
        "\r\nConverting " + in + " to " + out + "\r\nReading statistics in " + in + "\r\n";
    const std::string progress2 = "Writing frames in " + out + "\r\n";
    struct Case {
        bool verbose;
        bool printStatistics;
        std::string console;
    };
    const Case cases[] = {
        {true, true, progress1 + report + progress2},
        {false, true, report},
        {true, false, progress1 + progress2},
        {false, false, ""},
    };
    // Output of the first case, which the later ones must match byte for byte: the switches may
    // change the console but not the file.
    Bytes first;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.verbose << c.printStatistics);
        const Outcome outcome =
            convert(in, out, {/*copyWholeFile=*/true, c.verbose, c.printStatistics});
        EXPECT_EQ(0, outcome.result);
        EXPECT_EQ(c.console, outcome.console);
        if (first.empty()) {
            first = test::readFile(out);
        }
        EXPECT_BYTES_EQ(first, test::readFile(out));
    }
}

TEST(Converter, FrameByFrameCopyOfACleanStreamEqualsTheBlockCopy)
{
    test::TempDir dir;
    const std::string in = dir.file("in.ac3");
    const Bytes frame = test::ac3Frame(test::k44k384Odd, 6, true);
    // Five whole frames, then the first 900 bytes of a sixth, so both ways of copying must also
    // treat a cut end alike.
    test::writeFile(
        in, test::concat({test::repeatFrame(frame, 5), Bytes(frame.begin(), frame.begin() + 900)}));
    ASSERT_EQ(0, convert(in, dir.file("blocks.wav"), quiet).result);
    // Differs from quiet in this one switch, so a difference between the files can only come from
    // the way of copying.
    ConversionOptions frameByFrame = quiet;
    frameByFrame.copyWholeFile = false;
    ASSERT_EQ(0, convert(in, dir.file("frames.wav"), frameByFrame).result);
    EXPECT_BYTES_EQ(test::readFile(dir.file("blocks.wav")), test::readFile(dir.file("frames.wav")));
}

TEST(Converter, OpenFailureIsReportedWhateverVerboseSays)
{
    test::TempDir dir;
    const std::string in = dir.file("in.ac3");
    test::writeFile(in, test::ac3Frame(test::k48k448));
    // The directory "none" is never made, so the output cannot be opened although the input exists
    // and holds a whole frame.
    const std::string out = dir.file("none/out.wav");
    const Outcome outcome = convert(in, out, quiet);
    EXPECT_EQ(-1, outcome.result);
    // The whole console text is compared: with quiet options the failure line must appear, and
    // nothing else.
    EXPECT_EQ("Impossible to open output file '" + out + "'\r\n", outcome.console);
}

TEST(Converter, MissingInputThrowsAndCreatesNoOutput)
{
    test::TempDir dir;
    const std::string out = dir.file("out.wav");
    // A missing input is thrown as a std::string, unlike an output that cannot be opened, which
    // gives -1. EXPECT_THROW fails on an exception of another type.
    EXPECT_THROW(convertAc3ToWav(dir.file("none.ac3"), out, quiet), std::string);
    EXPECT_FALSE(test::fileExists(out));
}

// A reader whose reads fail from a given pass on, as a device error would
// make them; every byte of the input passes through its read.
class FailingReader final : public test::UnmappedReader {
public:
    FailingReader(const std::string& name, int failingPass)
        : UnmappedReader(name), failingPass(failingPass)
    {
    }

    // From the failing pass on, the buffer is left untouched and 0 bytes are reported. With
    // failingPass 2, reads made while pass is 0 or 1 still deliver the input.
    std::uint32_t read(void* buffer, std::uint32_t size) override
    {
        return pass >= failingPass ? 0 : Ac3Reader::read(buffer, size);
    }
    // Only seeks relative to the end are counted, and before the base call, so the reads that
    // follow already belong to the new pass. The count relies on a pass making exactly one such
    // seek; a further one would make the failure come too early.
    void seek(std::int64_t offset, SeekOrigin origin) override
    {
        if (origin == SeekOrigin::End) {
            ++pass; // every pass measures the input first
        }
        Ac3Reader::seek(offset, origin);
    }

private:
    // Counted from 1, as pass stays 0 until the first seek to the end.
    int failingPass;
    int pass = 0;
};

TEST(Converter, ReadFailureInEitherPassIsReported)
{
    const Bytes frame = test::ac3Frame(test::k48k448);
    using Passes = ConversionOptions::Passes;
    struct Case {
        const char* what;
        Bytes input;
        Passes passes;
        int failingPass;
        bool reported; // the report comes before the failure
    };
    // The report needs a completed first pass, so only the cases that fail in pass 2 expect it.
    // Ten adjoining frames form one run; 10 junk bytes before each frame break it up and force the
    // copy to go frame by frame.
    const Case cases[] = {
        {"the one pass", test::repeatFrame(frame, 10), Passes::Fewest, 1, false},
        {"the first of two passes", test::repeatFrame(frame, 10), Passes::Two, 1, false},
        {"second pass, one run", test::repeatFrame(frame, 10), Passes::Two, 2, true},
        {"second pass, frame by frame",
         test::repeatFrame(test::concat({test::junk(10), frame}), 10), Passes::Two, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string in = dir.file("in.ac3");
        const std::string out = dir.file("out.wav");
        test::writeFile(in, c.input);
        // Made anew for each case, since its pass count only goes up.
        FailingReader reader(in, c.failingPass);
        ::testing::internal::CaptureStdout();
        ConversionOptions options{/*copyWholeFile=*/true, /*verbose=*/false,
                                  /*printStatistics=*/true};
        options.passes = c.passes;
        // The reader supplies the bytes, while the name in is still needed for the failure
        // message.
        const int result = convertAc3ToWav(reader, in, out, options);
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(-1, result);
        const std::string failure = "Impossible to read input file '" + in + "'\r\n";
        // Hides the two-frame report above. Ten frames give 10 x 1792 = 17920 bytes and 10 x 1536
        // = 15360 samples; the junk of the last case is not counted, so the text holds for both
        // reported cases.
        const std::string report = "Sampling Rate = 48000 / Total Valid Frame Size = 17920\r\n"
                                   "Average Bitrate = 448000 (8 x 56000)\r\n"
                                   "Sample number = 15360\r\n"
                                   "FrameNumber = 10\r\n";
        EXPECT_EQ(c.reported ? report + failure : failure, console);
        // Holds for the second pass too: a failure while frames are being copied must leave no
        // partial file.
        EXPECT_FALSE(test::fileExists(out));
    }
}

// One pass and two give the same console lines, the same result and the
// same file, whatever the stream, the input read through a mapping or
// through a small buffer.
TEST(Converter, OnePassAndTwoGiveTheSameFile)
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
    // No case states an expected outcome: the two-pass run is the yardstick for the one-pass run.
    // Streams that yield no frames can therefore stand here too, and a change that alters both
    // runs alike has to be caught by other tests.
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
    // Both console switches are on so that the comparison covers the progress lines as well as the
    // report.
    ConversionOptions twoPasses{/*copyWholeFile=*/true, /*verbose=*/true, /*printStatistics=*/true};
    twoPasses.passes = ConversionOptions::Passes::Two;
    ConversionOptions onePass = twoPasses;
    onePass.passes = ConversionOptions::Passes::Fewest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string in = dir.file("in.ac3");
        test::writeFile(in, c.input);
        for (const bool mapped : {true, false}) {
            SCOPED_TRACE(mapped ? "mapped" : "through a buffer");
            // Index 0 is the run with the fewest passes, index 1 the run with two.
            Outcome outcomes[2];
            Bytes files[2];
            for (int i = 0; i < 2; ++i) {
                // Both runs use the same name because the progress lines contain it; two names
                // would make the consoles differ.
                const std::string out = dir.file("out.wav");
                std::unique_ptr<Ac3Reader> reader =
                    mapped
                        ? std::make_unique<Ac3Reader>(in, StdioFile::ModeRead)
                        : std::make_unique<test::UnmappedReader>(in, InputView::MinimumBufferSize);
                ::testing::internal::CaptureStdout();
                outcomes[i].result =
                    convertAc3ToWav(*reader, in, out, i == 0 ? onePass : twoPasses);
                outcomes[i].console = ::testing::internal::GetCapturedStdout();
                // A run that leaves no output is recorded as empty bytes, so readFile is not
                // called on a missing file.
                files[i] = test::fileExists(out) ? test::readFile(out) : Bytes{};
                // Removed so that the next run cannot be credited with this one's file. Removing a
                // path that does not exist is no error here.
                std::filesystem::remove(out);
            }
            EXPECT_EQ(outcomes[1].result, outcomes[0].result);
            EXPECT_EQ(outcomes[1].console, outcomes[0].console);
            EXPECT_BYTES_EQ(files[1], files[0]);
        }
    }
}

// A pipe as input is read once, in one pass, into a file; where two passes
// are needed (an output the program cannot write the start of again, or two
// passes asked for) it is refused as it cannot be positioned, and no output
// is made.
TEST(Converter, PipeAsInput)
{
    test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    if (!test::makeFifo(fifo)) {
        GTEST_SKIP() << "this system has no FIFOs";
    }
    const Bytes frame = test::ac3Frame(test::k48k448);
    // 100 + 700 x 1792 = 1254500 bytes, far more than a pipe usually holds, so writer and reader
    // have to run at the same time.
    const Bytes stream = test::concat({test::junk(100), test::repeatFrame(frame, 700)});
    const std::string out = dir.file("out.wav");
    {
        // Opening a FIFO for writing waits for a reader, and writing waits while it is full. On
        // the test's own thread this would block before the conversion could start.
        std::thread feeder([&] {
            std::FILE* writer = std::fopen(fifo.c_str(), "wb");
            ASSERT_NE(nullptr, writer);
            EXPECT_EQ(stream.size(), std::fwrite(stream.data(), 1, stream.size(), writer));
            // Closing the only writer is what gives the conversion its end of input.
            std::fclose(writer);
        });
        EXPECT_EQ(0, convert(fifo, out, quiet).result);
        feeder.join();
        // The 100 junk bytes must be gone: the expected file holds just the 700 frames, with 700 x
        // 1536 = 1075200 samples.
        EXPECT_BYTES_EQ(test::expectedWav({2, 48000, 56000, 1792, 0x3, 700 * 1536},
                                          test::repeatFrame(frame, 700)),
                        test::readFile(out));
        // Without this, the check below that a refused conversion makes no output would find the
        // file of this one.
        std::filesystem::remove(out);
    }
    ConversionOptions twoPasses = quiet;
    twoPasses.passes = ConversionOptions::Passes::Two;
    struct Case {
        const char* what;
        std::string output;
        ConversionOptions options;
    };
    const Case cases[] = {
        {"two passes asked for", out, twoPasses},
        {"an output written directly", test::nullDevice(), quiet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held open for writing, so that opening it for reading does not wait.
        std::FILE* writer = std::fopen(fifo.c_str(), "r+");
        ASSERT_NE(nullptr, writer);
        // Called directly because an exception is expected; a normal return is the failure here.
        try {
            convertAc3ToWav(fifo, c.output, c.options);
            ADD_FAILURE() << "converted a pipe";
        } catch (const std::string& message) {
            // Position 0 means that the message starts with this text; what follows it is left
            // open.
            EXPECT_EQ(0u, message.find("Failed to seek file ")) << message;
        }
        EXPECT_FALSE(test::fileExists(out));
        // Closed only after the attempt, as the FIFO needs a writer while the conversion opens it.
        std::fclose(writer);
    }
}

} // namespace
} // namespace sorvex
