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

std::string reasonLine(Reason reason)
{
    switch (reason) {
    case Reason::FileNotFound:
    case Reason::PathNotFound:
        return "Reason: No such file or directory\r\n";
    case Reason::IsADirectory:
        return "Reason: Is a directory\r\n";
    case Reason::AccessDenied:
        return "Reason: Permission denied\r\n";
    case Reason::DiskFull:
        return "Reason: No space left on device\r\n";
    }
    return {};
}

} // namespace sorvex::test
