#include "platform/StopsLinux.h"

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Sections: the handlers that remove the temporary file on a stop; holding
// stops back.
namespace sorvex::platform {

namespace {

// The name a stop removes, set while armed. Only async-signal-safe calls
// read it.
volatile std::sig_atomic_t cleanupArmed = 0;
int cleanupDirectory = AT_FDCWD;
std::array<char, 4096> cleanupName{};

void removeTemporaryOnStop()
{
    if (cleanupArmed != 0) {
        unlinkat(cleanupDirectory, cleanupName.data(), 0);
    }
}

extern "C" void removeAndStop(int signal)
{
    removeTemporaryOnStop();
    // The handler was reset to the default on entry: the signal, pending
    // until this returns, then ends the program as it would have.
    raise(signal);
}

// The signals whose default is to end the program and that can be caught,
// but those the program itself deals with: SIGPIPE and SIGXFSZ are
// ignored, so that writes fail instead. The real-time signals are added
// where they are installed.
constexpr int stops[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                         SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                         SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

void installStop(int signal)
{
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
        return; // ignored, as under nohup, or the caller's own (a sanitizer's): it stays
    }
    struct sigaction stop {};
    stop.sa_handler = removeAndStop;
    sigfillset(&stop.sa_mask);
    stop.sa_flags = SA_RESETHAND;
    sigaction(signal, &stop, nullptr);
}

void installStopHandlers()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (const int signal : stops) {
        installStop(signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        installStop(signal);
    }
}

// All the signals a stop can come by.
sigset_t allStops()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : stops) {
        sigaddset(&set, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&set, signal);
    }
    return set;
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

void withStopsHeld(void (*step)(void* context), void* context)
{
    installStopHandlers();
    const sigset_t held = allStops();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &held, &before);
    step(context);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

} // namespace sorvex::platform
