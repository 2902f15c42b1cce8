#include "app/Converter.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr const char* version = "0.1.0";

void printBanner()
{
    std::printf("sorvex v%s - Copyright (c) 2026 the sorvex authors - MIT License\r\n", version);
    std::printf("              https://sorvex.example/\r\n");
    std::printf("AC-3 frame tables after ATSC A/52, Digital Audio Compression (AC-3) Standard\r\n");
    std::printf("Output layout after the RIFF WAVE extensible format (WAVE_FORMAT_EXTENSIBLE)\r\n");
}

void printUsage()
{
    std::printf("This program converts AC3 files to RIFF-WAV-AC3 files\r\n\r\n");
    std::printf("Usage: sorvex <input-filename> [output-filename]\r\n");
    std::printf("   if no output file is specified the input filename is used with a .wav\r\n");
}

} // namespace

int main(int argc, char** argv)
{
    printBanner();
    if (argc < 2 || argc > 4) {
        printUsage();
        return -1;
    }
    // A first argument that begins with '-' is skipped, whatever it says.
    const int inputIndex = argv[1][0] == '-' ? 2 : 1;
    if (inputIndex >= argc) {
        printUsage();
        return -1;
    }
    const std::string inputName = argv[inputIndex];
    const std::string outputName =
        argc == inputIndex + 2 ? std::string(argv[inputIndex + 1]) : inputName + ".wav";
    try {
        return sorvex::convertAc3ToWav(inputName, outputName, /*copyWholeFile=*/true,
                                       /*verbose=*/true, /*printStatistics=*/true);
    } catch (const std::string& message) {
        std::printf("%s\r\n", message.c_str());
        return -1;
    } catch (const std::exception& failure) {
        // Memory ran out, for one: an orderly stop all the same.
        std::printf("%s\r\n", failure.what());
        return -1;
    }
}
