#pragma once

#include <cstdio>

namespace sorvex {

// Where the program's lines go: standard output, unless the WAV file itself
// is written there.
void sendConsoleToStandardError();

// printf to the console, flushed at once so that each line shows when it
// happens and none is lost to a stop by a signal.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void consolePrintf(const char* format, ...);

} // namespace sorvex
