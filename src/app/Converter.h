#pragma once

#include "ac3/Ac3Reader.h"

#include <string>

namespace sorvex {

// What a conversion prints, and how it fills the data chunk.
struct ConversionOptions {
    // In the second of two passes, copy the input as one run when it
    // consists of accepted frames alone; otherwise, or when false, the
    // accepted frames are found anew and copied run by run.
    bool copyWholeFile = true;
    // The Converting, Reading and Writing lines.
    bool verbose = true;
    // The four lines of the report.
    bool printStatistics = true;
    // Fewest: one pass where the output is a temporary file of the
    // program's own and the input is under 4 GiB, or cannot be positioned
    // (a pipe); two elsewhere. Two: always two passes, for a pipe refused.
    enum class Passes { Fewest, Two };
    Passes passes = Passes::Fewest;
};

// Converts one AC-3 elementary stream into a WAV-AC3 file. Returns 0 when
// the output is complete, -1 after printing why it is not; no incomplete
// regular output file is left behind. A failure of the input file's stream
// (it cannot be opened, positioned or closed) is thrown as its message.
int convertAc3ToWav(const std::string& inputName, const std::string& outputName,
                    const ConversionOptions& options);

// The same once the input is open as reader (and the Converting line, if
// any, printed): for a reader on a stream of the caller's own.
int convertAc3ToWav(Ac3Reader& reader, const std::string& inputName, const std::string& outputName,
                    const ConversionOptions& options);

} // namespace sorvex
