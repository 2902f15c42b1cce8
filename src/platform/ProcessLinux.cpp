#include "platform/Process.h"

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Sections: the command line and standard output; the stop signals that
// remove the temporary file.
namespace sorvex::platform {

std::vector<std::string> commandLine(int argc, char** argv)
{
    return {argv, argv + argc};
}

void useBinaryStandardOutput()
{
    // Every stream is binary here.
}

void reportBrokenPipesAsErrors()
{
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {

// The name a stopping signal removes, set while armed. Only async-signal-
// safe calls read it.
volatile std::sig_atomic_t cleanupArmed = 0;
int cleanupDirectory = AT_FDCWD;
std::array<char, 4096> cleanupName{};

extern "C" void removeAndStop(int signal)
{
    if (cleanupArmed != 0) {
        unlinkat(cleanupDirectory, cleanupName.data(), 0);
    }
    // The handler was reset to the default on entry: the signal, pending
    // until this returns, then stops the program as it would have.
    raise(signal);
}

void installStopHandlers()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            continue; // as under nohup: ignored it stays
        }
        struct sigaction stop {};
        stop.sa_handler = removeAndStop;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESETHAND;
        sigaction(signal, &stop, nullptr);
    }
}

} // namespace

void removeOnStop(NativeFile directory, const std::string& name)
{
    installStopHandlers();
    cleanupArmed = 0;
    if (name.size() >= cleanupName.size()) {
        return; // no name that long reaches here: temporary names are short
    }
    cleanupDirectory = directory == NoFile ? AT_FDCWD : directory;
    std::memcpy(cleanupName.data(), name.c_str(), name.size() + 1);
    cleanupArmed = 1;
}

void keepOnStop()
{
    cleanupArmed = 0;
}

} // namespace sorvex::platform
