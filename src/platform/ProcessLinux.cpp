#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace sorvex::platform {

namespace {

bool outputClosed = false;

} // namespace

void keepStandardStreamsOpen()
{
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        outputClosed = outputClosed || stream == STDOUT_FILENO;
        // The lowest free number is this one. A file of no name's own, so
        // that no name but the stream's leads to it (isStandardOutput).
        const int placeholder =
            stream == STDIN_FILENO ? open("/dev/null", O_RDONLY) : memfd_create("closed stream", 0);
        static_cast<void>(placeholder); // none: the number stays free, as before
    }
}

bool standardOutputClosed()
{
    return outputClosed;
}

SystemError closedError()
{
    return {EBADF};
}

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
