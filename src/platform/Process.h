#pragma once

#include "platform/NativeFile.h"

#include <string>
#include <vector>

// What the program asks of the system about itself: its arguments, how its
// standard output takes bytes, and what happens when it is stopped.
namespace sorvex::platform {

// The program's arguments, UTF-8 encoded; the first is the program's own.
std::vector<std::string> commandLine(int argc, char** argv);

// Standard output and standard error pass bytes unchanged ("\r\n" stays
// CR LF).
void useBinaryStandardOutput();
// A write into a pipe whose reader has gone fails with an error instead of
// stopping the program.
void reportBrokenPipesAsErrors();

// The one temporary file that a stop of the program (SIGINT, SIGTERM,
// SIGHUP, or from the console) removes on the way out: name in directory,
// or, where directory is NoFile, name as a whole path. A signal the caller
// ignores stays ignored.
void removeOnStop(NativeFile directory, const std::string& name);
// Nothing is removed on a stop from now on.
void keepOnStop();

} // namespace sorvex::platform
