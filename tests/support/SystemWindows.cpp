#include "support/System.h"

#include <windows.h>

#include <filesystem>

namespace sorvex::test {

bool onWindows()
{
    return true;
}

int failureStatus()
{
    return -1; // GetExitCodeProcess gives 0xFFFFFFFF for a return of -1
}

std::string nullDevice()
{
    return "NUL";
}

std::string fullDevice()
{
    return "";
}

bool makeFifo(const std::string&)
{
    return false;
}

bool makeHardLink(const std::string& existing, const std::string& link)
{
    // The new name goes first, the reverse of this function's parameters; u8path reads both as
    // UTF-8 whatever the code page.
    return CreateHardLinkW(std::filesystem::u8path(link).c_str(),
                           std::filesystem::u8path(existing).c_str(), nullptr) != 0;
}

bool runningAsRoot()
{
    return false;
}

std::string reasonLine(Reason reason)
{
    switch (reason) {
    case Reason::FileNotFound:
        return "Reason: File not found\r\n";
    case Reason::PathNotFound:
        return "Reason: Path not found\r\n";
    case Reason::IsADirectory:
    case Reason::AccessDenied:
        return "Reason: Access denied\r\n";
    case Reason::DiskFull:
        return "Reason: Disk full\r\n";
    }
    return {};
}

} // namespace sorvex::test
