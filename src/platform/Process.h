#pragma once

#include "platform/SystemError.h"

#include <string>
#include <vector>

// What the program asks of the system about itself: its arguments, and how
// its standard output takes bytes.
namespace sorvex::platform {

// The program's arguments, UTF-8 encoded; the first is the program's own.
std::vector<std::string> commandLine(int argc, char** argv);

// Puts something in the place of standard input, output and error where one
// of them was closed when the program started (`>&-`), so that no file the
// program opens takes its number and gets the console lines; must come
// before any other file is opened.
void keepStandardStreamsOpen();
// Whether standard output was closed when the program started: the console
// lines then go to standard error, and a name of standard output's
// (/dev/stdout) is refused with closedError().
bool standardOutputClosed();
SystemError closedError();

// Standard output and standard error pass bytes unchanged ("\r\n" stays
// CR LF).
void useBinaryStandardOutput();
// A write into a pipe whose reader has gone, or past the file-size limit,
// fails with an error instead of stopping the program.
void reportFailedWritesAsErrors();

} // namespace sorvex::platform
