#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

// What the tests ask of the system they run on; what a system cannot do
// makes a test skip, with the reason.
namespace sorvex::test {

bool onWindows();
// The exit status of a run that returned -1, as the parent sees it: 255 on
// POSIX systems, 0xFFFFFFFF (as an int, -1) on Windows.
int failureStatus();
// The device that takes any write and keeps nothing.
std::string nullDevice();
// A device whose writes fail as on a full disk; empty where there is none.
std::string fullDevice();
// False where the system has no FIFOs.
bool makeFifo(const std::string& path);
bool makeHardLink(const std::string& existing, const std::string& link);
bool runningAsRoot();
// The bytes free for this user in the file system of dir; 0 when unknown.
inline std::uint64_t freeSpace(const std::string& dir)
{
    std::error_code unknown;
    const std::filesystem::space_info space = std::filesystem::space(dir, unknown);
    return unknown ? 0 : space.available;
}

// The system's reasons for failures that the tests provoke, and the line
// that gives one, in this system's words: strerror's, or FormatMessageW's
// as wine words them.
enum class Reason { FileNotFound, PathNotFound, IsADirectory, AccessDenied, DiskFull };
std::string reasonLine(Reason reason);

} // namespace sorvex::test
