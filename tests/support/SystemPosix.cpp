/*
 * Answers with fixed values or one POSIX call, whose result of 0 becomes true.
 */
#include "support/System.h"

#include <sys/stat.h>
#include <unistd.h>

namespace sorvex::test {

bool onWindows()
{
    return false;
}

int failureStatus()
{
    // The parent sees only the low eight bits, and -1 & 0xFF is 255.
    return 255;
}

std::string nullDevice()
{
    return "/dev/null";
}

std::string fullDevice()
{
    return "/dev/full";
}

bool makeFifo(const std::string& path)
{
    return mkfifo(path.c_str(), 0600) == 0;
}

bool makeHardLink(const std::string& existing, const std::string& link)
{
    return ::link(existing.c_str(), link.c_str()) == 0;
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

} // namespace sorvex::test
