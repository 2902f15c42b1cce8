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
// A write into a pipe whose reader has gone, or past the file-size limit,
// fails with an error instead of stopping the program.
void reportFailedWritesAsErrors();

// The one temporary file that a stop of the program removes on the way out,
// name in directory, before the program ends as the stop would have ended
// it. A stop is any signal whose default is to end the program and that can
// be caught; one the caller ignores stays ignored. Windows has nothing to
// do here: the system removes its temporary file, made delete-on-close,
// however the program ends.
void removeOnStop(NativeFile directory, const std::string& name);
// Nothing is removed on a stop from now on.
void keepOnStop();
// Removes the armed temporary file now: for the program's own handler of a
// signal that ends it (the bus-error guard's). Safe inside a signal handler.
void removeTemporaryOnStop();

// Runs step with stops held back until it is done, so that a stop comes
// before or after it, never inside: making a temporary file and arming its
// removal, or renaming it and disarming, are one step to a stop.
void withStopsHeld(void (*step)(void* context), void* context);

template <typename Step> void withStopsHeld(Step& step)
{
    withStopsHeld([](void* context) { (*static_cast<Step*>(context))(); }, &step);
}

} // namespace sorvex::platform
