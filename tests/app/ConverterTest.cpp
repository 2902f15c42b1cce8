// The front end's switches and lines, called in process.
#include "app/Converter.h"

#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/RecordingConsole.h"
#include "support/System.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

using test::Bytes;

struct Outcome {
    int result;
    std::string console;
};

// Runs one conversion in process. The recording console is new for each call, so the text returned
// holds the lines of that run alone and can be compared whole.
Outcome convert(const std::string& in, const std::string& out, const ConversionOptions& options)
{
    test::RecordingConsole console;
    const int result = convertAc3ToWav(in, out, options, console);
    return {result, console.text};
}

// Neither progress lines nor the report.
const ConversionOptions quiet{/*copyWholeFile=*/true, /*verbose=*/false, /*printStatistics=*/false};

// The figures follow from two frames of 1792 bytes and 1536 samples each: 2 x 1792 = 3584 and 2 x
// 1536 = 3072. At 48000 Hz that makes 31.25 frames a second, and 31.25 x 1792 x 8 = 448000 bits.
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
    // The progress text is kept in two parts because the report, when asked for, comes between
    // them.
    const std::string progress1 =
        "\r\nConverting " + in + " to " + out + "\r\nReading statistics in " + in + "\r\n";
    const std::string progress2 = "Writing frames in " + out + "\r\n";
    struct Case {
        bool verbose;
        bool printStatistics;
        std::string console;
    };
    // All four combinations of the two switches. Neither depends on the other: the report is
    // expected without progress lines, and progress lines without the report.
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
            convert(in, out, {/*copyWholeFile=*/true, c.verbose, c.printStatistics});
        EXPECT_EQ(0, outcome.result);
        EXPECT_EQ(c.console, outcome.console);
        // The first run's WAV becomes the reference for the later runs, which write to the same
        // path, so the switches may change the console but not a byte of the output.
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
    // Five whole frames, then the first 900 bytes of a sixth, so the two ways of copying must also
    // agree on a cut-off end.
    test::writeFile(
        in, test::concat({test::repeatFrame(frame, 5), Bytes(frame.begin(), frame.begin() + 900)}));
    // Both runs are set to two passes, which leaves copyWholeFile as the only difference between
    // them.
    ConversionOptions twoPasses = quiet;
    twoPasses.passes = ConversionSettings::Passes::Two;
    ASSERT_EQ(0, convert(in, dir.file("blocks.wav"), twoPasses).result);
    ConversionOptions frameByFrame = twoPasses;
    frameByFrame.copyWholeFile = false;
    ASSERT_EQ(0, convert(in, dir.file("frames.wav"), frameByFrame).result);
    EXPECT_BYTES_EQ(test::readFile(dir.file("blocks.wav")), test::readFile(dir.file("frames.wav")));
}

// Each failure has its line, whatever verbose says, and the run returns -1.
TEST(Converter, FailuresPrintTheirLineWhateverVerboseSays)
{
    test::TempDir dir;
    const std::string in = dir.file("in.ac3");
    // The input is a valid frame, so the first case can fail on its output alone.
    test::writeFile(in, test::ac3Frame(test::k48k448));
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        std::string line;
    };
    // A missing directory gives the path reason, a missing file in an existing directory the file
    // reason.
    const Case cases[] = {
        {"an output that cannot be opened", in, dir.file("none/out.wav"),
         "Impossible to open output file '" + dir.file("none/out.wav") + "'\r\n" +
             test::reasonLine(test::Reason::PathNotFound)},
        {"a missing input", dir.file("none.ac3"), dir.file("out.wav"),
         "Can't open stdio file \"" + dir.file("none.ac3") + "\" in mode \"rb\"\r\n" +
             test::reasonLine(test::Reason::FileNotFound)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = convert(c.input, c.output, quiet);
        EXPECT_EQ(-1, outcome.result);
        EXPECT_EQ(c.line, outcome.console);
        // Only the input may remain: a failed run leaves no out.wav behind.
        EXPECT_EQ((std::vector<std::string>{"in.ac3"}), dir.entries());
    }
}

} // namespace
} // namespace sorvex
