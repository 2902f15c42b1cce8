#include "app/ConsoleSink.h"
#include "app/Converter.h"
#include "platform/FileInfo.h"
#include "platform/Process.h"
#include "platform/Replacement.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

using sorvex::ConsoleSink;

void printBanner(ConsoleSink& console)
{
    console.print("sorvex v%s - Copyright (c) 2026 the sorvex authors - MIT License\r\n",
                  SORVEX_VERSION);
    console.print("              https://sorvex.example/\r\n");
    console.print(
        "AC-3 frame tables after ATSC A/52, Digital Audio Compression (AC-3) Standard\r\n");
    console.print(
        "Output layout after the RIFF WAVE extensible format (WAVE_FORMAT_EXTENSIBLE)\r\n");
}

void printUsage(ConsoleSink& console)
{
    console.print("This program converts AC3 files to RIFF-WAV-AC3 files\r\n\r\n");
    console.print("Usage: sorvex <input-filename> [output-filename]\r\n");
    console.print("   if no output file is specified the input filename is used with a .wav\r\n");
}

struct Names {
    std::string input;
    std::string output;
    bool derived = false; // the output's name is the input's with .wav
};

// The input and output names the arguments give; none when they call for
// the usage text. The first argument is the program's own path.
std::optional<Names> namesFrom(const std::vector<std::string>& arguments)
{
    const std::size_t count = arguments.size();
    if (count < 2 || count > 4) {
        return std::nullopt;
    }
    // A first argument that begins with '-' is skipped, whatever it says.
    const std::size_t inputIndex = arguments[1].rfind('-', 0) == 0 ? 2 : 1;
    if (inputIndex >= count) {
        return std::nullopt;
    }
    const std::string& input = arguments[inputIndex];
    if (count == inputIndex + 2) {
        return Names{input, arguments[inputIndex + 1]};
    }
    return Names{input, input + ".wav", true};
}

} // namespace

int main(int argc, char** argv)
{
    namespace platform = sorvex::platform;
    platform::keepStandardStreamsOpen();
    platform::useBinaryStandardOutput();
    platform::reportFailedWritesAsErrors();
    const std::optional<Names> names = namesFrom(platform::commandLine(argc, argv));
    // The WAV file itself may be what standard output writes to.
    sorvex::StandardConsole console(
        /*toStandardError=*/platform::standardOutputClosed() ||
        (names && platform::isStandardOutput(names->output)));
    printBanner(console);
    if (!names) {
        printUsage(console);
        return -1;
    }
    // A pipe, a device or /dev/stdin has no name of its own to put .wav
    // after: /dev/stdin.wav would land among the devices.
    if (names->derived && platform::namesNoFileToNameAfter(names->input)) {
        console.print("Input file '%s' is not a file: name the output file\r\n",
                      names->input.c_str());
        return -1;
    }
    try {
        return sorvex::convertAc3ToWav(names->input, names->output, sorvex::ConversionOptions{},
                                       console);
    } catch (const std::exception& failure) {
        // Memory ran out, for one: an orderly stop all the same.
        console.print("%s\r\n", failure.what());
        return -1;
    }
}
