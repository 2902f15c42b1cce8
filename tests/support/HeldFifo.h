#pragma once

#include "support/Fixtures.h"

#include <cstddef>
#include <string>

namespace sorvex::test {

// A FIFO whose reading end the test holds: its writer can put no more than
// the pipe takes until the test reads. POSIX systems only.
class HeldFifo {
public:
    // Makes the FIFO and opens its reading end, so that opening it for
    // writing does not wait. Reads before a writer has opened it find the end.
    explicit HeldFifo(const std::string& path);
    ~HeldFifo();
    HeldFifo(const HeldFifo&) = delete;
    HeldFifo& operator=(const HeldFifo&) = delete;

    // Waits, for a minute at most, until the pipe holds count bytes or more;
    // false when it never does.
    bool waitUntilHolds(std::size_t count) const;
    // One read of at most count bytes, appended to received; false at the
    // end, once every writer has closed it.
    bool readSome(std::size_t count);
    void readToTheEnd();

    Bytes received;

private:
    int fd = -1;
};

} // namespace sorvex::test
