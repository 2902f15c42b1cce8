#pragma once

#include "platform/NativeFile.h"

#include <string>

// Linux only: what a stop of the program (a signal that ends it) removes on
// the way out. Windows has no such step: its temporary file is made
// delete-on-close, and the system removes it however the program ends.
namespace sorvex::platform {

// The one temporary file that a stop of the program removes on the way out,
// name in directory, before the program ends as the stop would have ended
// it. A stop is any signal whose default is to end the program and that can
// be caught; one the caller ignores stays ignored.
void removeOnStop(NativeFile directory, const std::string& name);
// Nothing is removed on a stop from now on.
void keepOnStop();

// Runs step with stops held back until it is done, so that a stop comes
// before or after it, never inside: making a temporary file and arming its
// removal, or renaming it and disarming, are one step to a stop.
void withStopsHeld(void (*step)(void* context), void* context);

template <typename Step> void withStopsHeld(Step& step)
{
    withStopsHeld([](void* context) { (*static_cast<Step*>(context))(); }, &step);
}

} // namespace sorvex::platform
