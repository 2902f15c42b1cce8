#include "platform/Process.h"

#include <csignal>

namespace sorvex::platform {

std::vector<std::string> commandLine(int argc, char** argv)
{
    return {argv, argv + argc};
}

void useBinaryStandardOutput()
{
    // Every stream is binary here.
}

void reportFailedWritesAsErrors()
{
    std::signal(SIGPIPE, SIG_IGN);
    // EFBIG, a failed write like a full disk, instead of a stop that
    // would leave a named temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace sorvex::platform
