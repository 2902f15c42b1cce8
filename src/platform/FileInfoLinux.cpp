#include "platform/FileInfo.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sorvex::platform {

namespace {

std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileState stateFrom(const struct stat& status)
{
    return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
            static_cast<std::uint64_t>(status.st_size),
            nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

} // namespace

std::optional<FileState> stateOf(std::FILE* stream)
{
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0) {
        return std::nullopt;
    }
    return stateFrom(status);
}

bool isRegularFile(std::FILE* stream)
{
    struct stat status {};
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

bool keepsNothing(NativeFile file)
{
    // The null device's number, the same on every Linux system.
    constexpr unsigned nullMajor = 1;
    constexpr unsigned nullMinor = 3;
    struct stat status {};
    return fstat(file, &status) == 0 && S_ISCHR(status.st_mode) &&
           status.st_rdev == makedev(nullMajor, nullMinor);
}

std::optional<NameInfo> examine(const std::string& name)
{
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return NameInfo{};
        }
        return std::nullopt;
    }
    return NameInfo{S_ISREG(status.st_mode) ? NameKind::RegularFile : NameKind::OtherFile,
                    stateFrom(status)};
}

bool isStandardOutput(const std::string& name)
{
    struct stat output {};
    struct stat named {};
    return fstat(STDOUT_FILENO, &output) == 0 && stat(name.c_str(), &named) == 0 &&
           stateFrom(output).identity == stateFrom(named).identity;
}

} // namespace sorvex::platform
