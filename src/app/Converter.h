#pragma once

#include <string>

namespace sorvex {

// Converts one AC-3 elementary stream into a WAV-AC3 file. Returns 0 when
// the output is complete, -1 after printing why it is not; no incomplete
// regular output file is left behind. A failure of the input file's stream
// (it cannot be opened, positioned or closed) is thrown as its message.
//
// copyWholeFile: copy the input in blocks when it consists of accepted frames
// alone; otherwise, or when false, the accepted frames are copied one by one.
int convertAc3ToWav(const std::string& inputName, const std::string& outputName, bool copyWholeFile,
                    bool verbose, bool printStatistics);

} // namespace sorvex
