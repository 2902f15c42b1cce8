#pragma once

#include <cerrno>

// What the Linux sources share: descriptors closed when nobody can be told
// of a failure, and calls that a signal may interrupt.
namespace sorvex::platform {

// Closes fd, when it is one; a failure has nobody to tell.
void closeQuietly(int fd);

// Makes call() again while it fails with EINTR (a signal handled meanwhile,
// such as SIGCONT after a stop); returns its last result.
template <typename Call> auto retryInterrupted(Call&& call)
{
    for (;;) {
        const auto result = call();
        if (!(result < 0 && errno == EINTR)) {
            return result;
        }
    }
}

} // namespace sorvex::platform
