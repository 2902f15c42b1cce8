#pragma once

#include "convert/Conversion.h"

#include <string>

namespace sorvex {

class Ac3Reader;
class ConsoleSink;

// What a conversion prints, and how it fills the data chunk.
struct ConversionOptions {
    // See ConversionSettings.
    bool copyWholeFile = true;
    // The Converting, Reading and Writing lines.
    bool verbose = true;
    // The four lines of the report.
    bool printStatistics = true;
    ConversionSettings::Passes passes = ConversionSettings::Passes::Fewest;
};

// Converts one AC-3 elementary stream into a WAV-AC3 file, printing its
// lines to console. Returns 0 when the output is complete, -1 after the
// line that says why it is not; no incomplete regular output file is left
// behind.
int convertAc3ToWav(const std::string& inputName, const std::string& outputName,
                    const ConversionOptions& options, ConsoleSink& console);

// The same once the input is open as reader (and the Converting line, if
// any, printed): for a reader on a byte stream of the caller's own.
int convertAc3ToWav(Ac3Reader& reader, const std::string& inputName, const std::string& outputName,
                    const ConversionOptions& options, ConsoleSink& console);

} // namespace sorvex
