/*
 * Runs one conversion and turns what happens into console lines and an exit status. Both entry
 * points hand convert an observer that prints progress as its callbacks arrive, with settings cut
 * down from the caller's options. The result then goes through exitStatusOf, which gives 0 without
 * printing, or prints the failure's lines and gives -1. Console text is all formatted here, and
 * the printed file names come from the caller's strings.
 */
#include "app/Converter.h"

#include "app/ConsoleSink.h"
#include "platform/SystemError.h"

#include <cinttypes>

namespace sorvex {

namespace {

// The progress lines and the report, as the options ask for them.
class ConsoleLines final : public ConversionObserver {
public:
    ConsoleLines(const std::string& inputName, const std::string& outputName,
                 const ConversionOptions& options, ConsoleSink& console)
        : inputName(inputName), outputName(outputName), options(options), console(console)
    {
    }

    void reading() override
    {
        if (options.verbose) {
            console.print("Reading statistics in %s\r\n", inputName.c_str());
        }
    }

    // Depends on printStatistics alone, so the report still appears when verbose is off.
    void walked(const ConversionReport& report) override
    {
        if (!options.printStatistics) {
            return;
        }
        console.print("Sampling Rate = %d / Total Valid Frame Size = %" PRIu64 "\r\n",
                      report.sampleRate, report.totalValidFrameSize);
        // The division drops the remainder: 448 prints as 448 (8 x 56), but 447 as 447 (8 x 55).
        console.print("Average Bitrate = %" PRIu32 " (8 x %" PRIu32 ")\r\n", report.averageBitrate,
                      report.averageBitrate / 8);
        console.print("Sample number = %" PRIu64 "\r\n", report.sampleCount);
        console.print("FrameNumber = %" PRIu32 "\r\n", report.frameCount);
        // A count of zero prints nothing, which keeps the usual report at four lines.
        if (report.framesLeftOut > 0) {
            console.print("Frames of other streams left out = %" PRIu32 "\r\n",
                          report.framesLeftOut);
        }
    }

    void writing() override
    {
        if (options.verbose) {
            console.print("Writing frames in %s\r\n", outputName.c_str());
        }
    }

private:
    // References, not copies: the names, options and console must outlive this object. Both entry
    // points keep it as a local for a single convert call.
    const std::string& inputName;
    const std::string& outputName;
    const ConversionOptions& options;
    ConsoleSink& console;
};

// Values are passed by position, so their order must follow ConversionSettings. The two printing
// options stay behind, since ConsoleLines applies them.
ConversionSettings settingsOf(const ConversionOptions& options)
{
    return {options.copyWholeFile, options.passes};
}

// The exit-status table: the line of each failure, and the system's reason
// where it told one, after which the program returns -1.
void printFailure(const ConversionResult& result, const std::string& inputName,
                  const std::string& outputName, ConsoleSink& console)
{
    const char* const input = inputName.c_str();
    const char* const output = outputName.c_str();
    // Needs result.failure to be set, which exitStatusOf checks first. There is no default case: a
    // failure without a case here would print no line of its own, yet still end in -1.
    switch (*result.failure) {
    case Failure::InputStream:
        // Passed as an argument, not as the format, so a percent sign in the message prints as it
        // is.
        console.print("%s\r\n", result.message.c_str());
        break;
    case Failure::OutputIsInput:
        console.print("Output file '%s' is the input file\r\n", output);
        break;
    case Failure::OutputNotAWavFile:
        console.print("Output file '%s' exists and is not a WAV file\r\n", output);
        break;
    case Failure::OutputNotOpened:
        console.print("Impossible to open output file '%s'\r\n", output);
        break;
    case Failure::Container:
        // This failure must come with result.container set, as it is dereferenced unchecked.
        console.print("Input file '%s' is a container (%s): take its AC-3 track out first\r\n",
                      input, containerName(*result.container));
        break;
    case Failure::NoFrame:
        console.print("No AC3 frame found in '%s'\r\n", input);
        break;
    case Failure::WriteFailed:
        console.print("Impossible to write output file '%s'\r\n", output);
        break;
    case Failure::ReadFailed:
        console.print("Impossible to read input file '%s'\r\n", input);
        break;
    case Failure::NeitherPositioned:
        console.print("Input file '%s' is a pipe and output file '%s' is not a file: name an "
                      "output file\r\n",
                      input, output);
        break;
    }
    // The system's own words, where it gave a reason.
    const std::string reason = platform::describe(result.reason);
    if (!reason.empty()) {
        console.print("Reason: %s\r\n", reason.c_str());
    }
    // Tested whatever the failure was, so this line can follow any of those above.
    if (result.temporaryLeft) {
        console.print("Impossible to remove temporary file '%s'\r\n",
                      result.temporaryLeft->c_str());
    }
}

int exitStatusOf(const ConversionResult& result, const std::string& inputName,
                 const std::string& outputName, ConsoleSink& console)
{
    if (!result.failure) {
        return 0;
    }
    printFailure(result, inputName, outputName, console);
    // main returns this value, which a POSIX shell shows as 255.
    return -1;
}

} // namespace

int convertAc3ToWav(const std::string& inputName, const std::string& outputName,
                    const ConversionOptions& options, ConsoleSink& console)
{
    if (options.verbose) {
        console.print("\r\nConverting %s to %s\r\n", inputName.c_str(), outputName.c_str());
    }
    ConsoleLines lines(inputName, outputName, options, console);
    // convert finishes before exitStatusOf starts, so failure lines follow any progress lines. The
    // temporary result lives until the end of the full expression, long enough for the reference
    // to it.
    return exitStatusOf(convert(inputName, outputName, settingsOf(options), lines), inputName,
                        outputName, console);
}

// Input comes from reader; inputName serves only the printed lines.
int convertAc3ToWav(Ac3Reader& reader, const std::string& inputName, const std::string& outputName,
                    const ConversionOptions& options, ConsoleSink& console)
{
    ConsoleLines lines(inputName, outputName, options, console);
    return exitStatusOf(convert(reader, outputName, settingsOf(options), lines), inputName,
                        outputName, console);
}

} // namespace sorvex
