#include "platform/Process.h"

#include "platform/WindowsCommon.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

// Sections: the command line and standard output; the console's stop that
// removes the temporary file.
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

namespace {

std::array<wchar_t, 32768> cleanupName{};
volatile LONG cleanupArmed = 0;

BOOL WINAPI removeAndStop(DWORD)
{
    removeTemporaryOnStop();
    return FALSE; // the default handler then ends the program
}

} // namespace

void removeTemporaryOnStop()
{
    if (cleanupArmed != 0) {
        DeleteFileW(cleanupName.data()); // deleted once the handle closes with the process
    }
}

void withStopsHeld(void (*step)(void* context), void* context)
{
    step(context); // console stops come on a thread of their own and are not held back
}

void removeOnStop(NativeFile, const std::string& name)
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        SetConsoleCtrlHandler(removeAndStop, TRUE);
    }
    cleanupArmed = 0;
    const std::wstring path = wide(name);
    const std::size_t length = std::min(path.size(), cleanupName.size() - 1);
    std::memcpy(cleanupName.data(), path.c_str(), length * sizeof(wchar_t));
    cleanupName[length] = L'\0';
    cleanupArmed = 1;
}

void keepOnStop()
{
    cleanupArmed = 0;
}

} // namespace sorvex::platform
