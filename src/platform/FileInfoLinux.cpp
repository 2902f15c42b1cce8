#include "platform/FileInfo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sorvex::platform {

namespace {

std::int64_t nanoseconds(const timespec& time)
{
    // Widened before the multiplication, so it is done in 64 bits: 1 s and 500000000 ns give
    // 1500000000.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::int64_t nanoseconds(const statx_timestamp& time)
{
    return time.tv_sec * 1000000000 + time.tv_nsec;
}

FileState stateFrom(const struct stat& status)
{
    return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
            static_cast<std::uint64_t>(status.st_size),
            nanoseconds(status.st_mtim)};
}

FileState stateFrom(const struct statx& status)
{
    return {{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino},
            status.stx_size,
            nanoseconds(status.stx_mtime)};
}

// The status of name in directory (the file of directory itself when name
// is empty), asked of the file system itself rather than of what the kernel
// last heard from it: a FUSE or network file system's size and times may
// be a second old otherwise.
bool freshStatus(int directory, const char* name, int flags, struct statx& status)
{
    constexpr unsigned wanted = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME;
    return statx(directory, name, flags | AT_STATX_FORCE_SYNC | (*name == '\0' ? AT_EMPTY_PATH : 0),
                 wanted, &status) == 0;
}

} // namespace

std::optional<FileState> stateOf(std::FILE* stream)
{
    struct statx status {};
    if (!freshStatus(fileno(stream), "", 0, status)) {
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
    struct statx status {};
    if (!freshStatus(AT_FDCWD, name.c_str(), 0, status)) {
        if (errno == ENOENT) {
            return NameInfo{};
        }
        return std::nullopt;
    }
    return NameInfo{S_ISREG(status.stx_mode) ? NameKind::RegularFile : NameKind::OtherFile,
                    stateFrom(status)};
}

bool isStandardOutput(const std::string& name)
{
    struct stat output {};
    struct stat named {};
    // If either call fails the answer is false, the same as for a different file.
    return fstat(STDOUT_FILENO, &output) == 0 && stat(name.c_str(), &named) == 0 &&
           stateFrom(output).identity == stateFrom(named).identity;
}

} // namespace sorvex::platform
