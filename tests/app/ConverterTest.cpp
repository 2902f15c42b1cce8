// The driver's switches, called in process.
#include "app/Converter.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sorvex {
namespace {

using test::Bytes;

struct Outcome {
    int result;
    std::string console;
};

Outcome convert(const std::string& in, const std::string& out, bool copyWholeFile, bool verbose,
                bool printStatistics)
{
    ::testing::internal::CaptureStdout();
    const int result = convertAc3ToWav(in, out, copyWholeFile, verbose, printStatistics);
    return {result, ::testing::internal::GetCapturedStdout()};
}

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
    Bytes first;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.verbose << c.printStatistics);
        const Outcome outcome =
            convert(in, out, /*copyWholeFile=*/true, c.verbose, c.printStatistics);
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
    test::writeFile(
        in, test::concat({test::repeatFrame(frame, 5), Bytes(frame.begin(), frame.begin() + 900)}));
    ASSERT_EQ(0, convert(in, dir.file("blocks.wav"), /*copyWholeFile=*/true, /*verbose=*/false,
                         /*printStatistics=*/false)
                     .result);
    ASSERT_EQ(0, convert(in, dir.file("frames.wav"), /*copyWholeFile=*/false, /*verbose=*/false,
                         /*printStatistics=*/false)
                     .result);
    EXPECT_BYTES_EQ(test::readFile(dir.file("blocks.wav")), test::readFile(dir.file("frames.wav")));
}

TEST(Converter, OpenFailureIsReportedWhateverVerboseSays)
{
    test::TempDir dir;
    const std::string in = dir.file("in.ac3");
    test::writeFile(in, test::ac3Frame(test::k48k448));
    const std::string out = dir.file("none/out.wav");
    const Outcome outcome =
        convert(in, out, /*copyWholeFile=*/true, /*verbose=*/false, /*printStatistics=*/false);
    EXPECT_EQ(-1, outcome.result);
    EXPECT_EQ("Impossible to open output file '" + out + "'\r\n", outcome.console);
}

TEST(Converter, MissingInputThrowsAndCreatesNoOutput)
{
    test::TempDir dir;
    const std::string out = dir.file("out.wav");
    EXPECT_THROW(convertAc3ToWav(dir.file("none.ac3"), out, /*copyWholeFile=*/true,
                                 /*verbose=*/false, /*printStatistics=*/false),
                 std::string);
    EXPECT_FALSE(test::fileExists(out));
}

TEST(Converter, UnseekableInputThrowsAndLeavesNoOutput)
{
    test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::FILE* writer = std::fopen(fifo.c_str(), "r+");
    ASSERT_NE(nullptr, writer);
    const std::string out = dir.file("out.wav");
    try {
        convertAc3ToWav(fifo, out, /*copyWholeFile=*/true, /*verbose=*/false,
                        /*printStatistics=*/false);
        ADD_FAILURE() << "converted a pipe";
    } catch (const std::string& message) {
        EXPECT_EQ(0u, message.find("Failed to seek file ")) << message;
    }
    EXPECT_FALSE(test::fileExists(out));
    std::fclose(writer);
}

} // namespace
} // namespace sorvex
