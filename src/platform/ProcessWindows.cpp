#include "platform/Process.h"

#include "platform/WindowsCommon.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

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

void keepStandardStreamsOpen()
{
    // Files are handles here, and take no stream's place.
}

bool standardOutputClosed()
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output == nullptr || output == INVALID_HANDLE_VALUE;
}

SystemError closedError()
{
    return {ERROR_INVALID_HANDLE};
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

} // namespace sorvex::platform
