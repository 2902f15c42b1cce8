#pragma once

#include <windows.h>

// The console calls behind writeConsole, which a test replaces to see what a
// console would be given.
namespace sorvex::platform {

struct ConsoleCalls {
    // GetConsoleMode: succeeds only for a console.
    BOOL(WINAPI* getMode)(HANDLE console, LPDWORD mode);
    // WriteConsoleW.
    BOOL(WINAPI* writeWide)
    (HANDLE console, const VOID* text, DWORD count, LPDWORD written, LPVOID reserved);
};

// Makes writeConsole use calls; returns those it used before.
ConsoleCalls useConsoleCalls(const ConsoleCalls& calls);

} // namespace sorvex::platform
