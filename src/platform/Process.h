#pragma once

#include <string>
#include <vector>

// What the program asks of the system about itself: its arguments, and how
// its standard output takes bytes.
namespace sorvex::platform {

// The program's arguments, UTF-8 encoded; the first is the program's own.
std::vector<std::string> commandLine(int argc, char** argv);

// Standard output and standard error pass bytes unchanged ("\r\n" stays
// CR LF).
void useBinaryStandardOutput();
// A write into a pipe whose reader has gone, or past the file-size limit,
// fails with an error instead of stopping the program.
void reportFailedWritesAsErrors();

} // namespace sorvex::platform
