/*
 * Lets cleanup code close descriptors without checking them first.
 */
#include "platform/LinuxCommon.h"

#include <unistd.h>

namespace sorvex::platform {

void closeQuietly(int fd)
{
    // Place holds -1 once its directory is handed on.
    if (fd >= 0) {
        close(fd);
    }
}

} // namespace sorvex::platform
