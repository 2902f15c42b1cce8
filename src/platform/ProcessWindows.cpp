#include "platform/Process.h"

#include "platform/WindowsCommon.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

// Sections: the command line and standard output; stops of the program.
namespace sorvex::platform {

std::vector<std::string> commandLine(int, char**)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; arguments != nullptr && i < count; ++i) {
        result.push_back(utf8(arguments[i]));
    }
    LocalFree(arguments);
    return result;
}

void useBinaryStandardOutput()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void reportFailedWritesAsErrors()
{
    // A write into a pipe whose reader has gone fails here by itself.
}

// The temporary file is delete-on-close from the moment it is made (see
// ReplacementWindows.cpp): the system removes it when the program's handles
// close, however the program ends (Ctrl+C, a closed console, End task,
// TerminateProcess), so nothing is left to do on a stop.
void removeOnStop(NativeFile, const std::string&) {}

void keepOnStop() {}

void removeTemporaryOnStop() {}

void withStopsHeld(void (*step)(void* context), void* context)
{
    step(context); // nothing a stop could leave: see removeOnStop
}

} // namespace sorvex::platform
