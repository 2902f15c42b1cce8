#pragma once

#include <windows.h>

// The call that brings a replacement to the disk around its rename, which a
// test replaces to see when it is made, or to make it fail.
namespace sorvex::platform {

struct ReplacementCalls {
    // FlushFileBuffers.
    BOOL(WINAPI* flush)(HANDLE file);
};

// Makes replacements use calls; returns those they used before.
ReplacementCalls useReplacementCalls(const ReplacementCalls& calls);

} // namespace sorvex::platform
