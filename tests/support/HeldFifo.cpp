/*
 * Lets a test stall a writer at a full pipe: waitUntilHolds watches the pipe fill without taking
 * anything out, and readSome or readToTheEnd then drains it into received.
 */
#include "support/HeldFifo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sorvex::test {

HeldFifo::HeldFifo(const std::string& path)
{
    // Without O_NONBLOCK the open would wait for a writer.
    if (mkfifo(path.c_str(), 0600) != 0 ||
        (fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot hold a FIFO at " + path);
    }
}

HeldFifo::~HeldFifo()
{
    if (fd >= 0) {
        close(fd);
    }
}

// A count above the pipe's capacity cannot be reached and ends in false after the minute.
bool HeldFifo::waitUntilHolds(std::size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        int held = 0;
        if (ioctl(fd, FIONREAD, &held) != 0) {
            return false;
        }
        if (static_cast<std::size_t>(held) >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool HeldFifo::readSome(std::size_t count)
{
    std::uint8_t buffer[65536];
    for (;;) {
        // A count of 0 reads nothing and looks like the end.
        const ssize_t got = read(fd, buffer, std::min(count, sizeof buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        received.insert(received.end(), buffer, buffer + got);
        return true;
    }
}

void HeldFifo::readToTheEnd()
{
    while (readSome(65536)) {
    }
}

} // namespace sorvex::test
