#include "platform/FileInfo.h"

#include "platform/WindowsCommon.h"

namespace sorvex::platform {

namespace {

std::int64_t nanoseconds(const LARGE_INTEGER& time)
{
    return time.QuadPart * 100; // 100-nanosecond ticks
}

// Devices and pipes (NUL, a console) have neither a volume serial number
// nor a file index; each open one is told apart by its handle, under a
// volume number that no disk volume has (theirs are 32 bits). None is the
// input of another, and they are written directly, never replaced.
constexpr std::uint64_t handleVolume = std::uint64_t{1} << 32;

// The state of an open handle; false when the system cannot tell.
bool stateOfHandle(HANDLE handle, FileState& state)
{
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK) {
        state = FileState{};
        state.identity = {handleVolume, reinterpret_cast<std::uintptr_t>(handle)};
        return true;
    }
    FILE_BASIC_INFO times{};
    LARGE_INTEGER size{};
    if (!identityOf(handle, state.identity) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) ||
        !GetFileSizeEx(handle, &size)) {
        return false;
    }
    state.size = static_cast<std::uint64_t>(size.QuadPart);
    state.modified = nanoseconds(times.LastWriteTime);
    return true;
}

} // namespace

std::optional<FileState> stateOf(std::FILE* stream)
{
    FileState state;
    if (!stateOfHandle(handleOf(stream), state)) {
        return std::nullopt;
    }
    return state;
}

bool isRegularFile(std::FILE* stream)
{
    const HANDLE handle = handleOf(stream);
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool keepsNothing(NativeFile)
{
    // NUL is told from a serial port, which keeps what it is given, only
    // by asking the driver; it is written as any device is.
    return false;
}

std::optional<NameInfo> examine(const std::string& name)
{
    const std::optional<std::wstring> path = wide(name);
    if (!path) {
        return std::nullopt;
    }
    NameInfo info;
    if (namesPipe(*path)) {
        // Written directly, and opened once, by the writing itself. No open
        // stream has a null handle, so no input is this pipe.
        info.kind = NameKind::OtherFile;
        info.state.identity = {handleVolume, 0};
        return info;
    }
    const HANDLE handle = openForQuery(*path);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return NameInfo{};
        }
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK &&
                      GetFileInformationByHandle(handle, &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    info.kind = disk ? NameKind::RegularFile : NameKind::OtherFile;
    stateOfHandle(handle, info.state);
    CloseHandle(handle);
    return info;
}

bool isStandardOutput(const std::string& name)
{
    FileIdentity output;
    if (!identityOf(GetStdHandle(STD_OUTPUT_HANDLE), output)) {
        return false; // a console or a pipe: no name reaches it
    }
    // Standard output is a disk file, which no pipe's name reaches.
    const std::optional<std::wstring> path = wide(name);
    if (!path || namesPipe(*path)) {
        return false;
    }
    const HANDLE handle = openForQuery(*path);
    FileIdentity named;
    const bool same =
        handle != INVALID_HANDLE_VALUE && identityOf(handle, named) && named == output;
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    return same;
}

} // namespace sorvex::platform
