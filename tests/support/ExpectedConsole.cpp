/*
 * Holds the console output the tests expect, as literal text put together from small parts:
 * conversion() starts with converting(), which starts with the banner, and adds the report lines.
 * Every line ends in CR LF, and a change to the wording of the program has to be repeated here.
 */
#include "support/ExpectedConsole.h"

namespace sorvex::test {

const std::string banner =
    "sorvex v" SORVEX_VERSION " - Copyright (c) 2026 the sorvex authors - MIT License\r\n"
    "              https://sorvex.example/\r\n"
    "AC-3 frame tables after ATSC A/52, Digital Audio Compression (AC-3) Standard\r\n"
    "Output layout after the RIFF WAVE extensible format (WAVE_FORMAT_EXTENSIBLE)\r\n";

const std::string usage =
    "This program converts AC3 files to RIFF-WAV-AC3 files\r\n\r\n"
    "Usage: sorvex <input-filename> [output-filename]\r\n"
    "   if no output file is specified the input filename is used with a .wav\r\n";

// The bitrate is divided as an integer: 448 prints "448 (8 x 56)", and 450 would print 56 as well.
// The line for frames left out appears only when the count is above 0.
std::string reportLines(const Report& r)
{
    return "Sampling Rate = " + std::to_string(r.sampleRate) +
           " / Total Valid Frame Size = " + std::to_string(r.totalValidFrameSize) +
           "\r\nAverage Bitrate = " + std::to_string(r.averageBitrate) + " (8 x " +
           std::to_string(r.averageBitrate / 8) +
           ")\r\nSample number = " + std::to_string(r.samples) +
           "\r\nFrameNumber = " + std::to_string(r.frames) + "\r\n" +
           (r.leftOut > 0
                ? "Frames of other streams left out = " + std::to_string(r.leftOut) + "\r\n"
                : "");
}

std::string converting(const std::string& in, const std::string& out)
{
    // The banner already ends its last line, so the CR LF in front of Converting makes an empty
    // line.
    return banner + "\r\nConverting " + in + " to " + out + "\r\n";
}

std::string conversion(const std::string& in, const std::string& out, const Report& r)
{
    return converting(in, out) + "Reading statistics in " + in + "\r\n" + reportLines(r) +
           "Writing frames in " + out + "\r\n";
}

} // namespace sorvex::test
