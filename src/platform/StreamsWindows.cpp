#include "platform/Streams.h"

#include "platform/WindowsCommon.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <limits>
#include <optional>
#include <string>

namespace sorvex::platform {

namespace {

bool isDirectory(HANDLE handle)
{
    FILE_STANDARD_INFO standard{};
    return GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
           standard.Directory;
}

// Runs move(count), a read or a write of at most count bytes (and at most
// 1 GiB) at offset in file, which the C library positions for it and puts
// back afterwards; its result, -1 where the file cannot be positioned.
template <typename Move>
std::int64_t atOffset(NativeFile file, std::uint64_t offset, std::size_t count, Move&& move)
{
    const std::int64_t position = _telli64(file);
    if (position < 0 || _lseeki64(file, static_cast<std::int64_t>(offset), SEEK_SET) < 0) {
        return -1;
    }
    const int moved = move(static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
    _lseeki64(file, position, SEEK_SET);
    return moved;
}

// Standard input by the name POSIX systems give it, for pipelines such as
// `ffmpeg ... -f eac3 - | sorvex /dev/stdin out.wav`.
constexpr char standardInputName[] = "/dev/stdin";

} // namespace

std::FILE* openFile(const std::string& name, const char* mode)
{
    const bool reading = std::strcmp(mode, "rb") == 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (reading && name == standardInputName) {
        // A handle of the stream's own, which leaves the process's standard
        // input open when it closes.
        if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE),
                             GetCurrentProcess(), &handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            return nullptr;
        }
    } else {
        const std::optional<std::wstring> path = wide(name);
        if (!path) {
            return nullptr; // no file has this name
        }
        if (!reading) {
            return _wfopen(path->c_str(), std::wstring(mode, mode + std::strlen(mode)).c_str());
        }
        // A directory opens too, as on POSIX systems, and fails when it is
        // read; the sharing is _wfopen's.
        handle = CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "rb");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

std::FILE* openWithoutWaiting(const std::string& name)
{
    // No open of a file waits here; a pipe's name is never examined as a
    // file (namesPipe), so never opened either.
    return openFile(name, "rb");
}

int seekFile(std::FILE* stream, std::int64_t offset, int whence)
{
    // A directory's size reads 0 here whatever it holds, which would make
    // it an empty input; its end is put past any position instead, so that
    // reading it is tried, and fails, as where the system gives it a size.
    if (whence == SEEK_END && isDirectory(handleOf(stream))) {
        return _fseeki64(stream, std::numeric_limits<std::int64_t>::max(), SEEK_SET);
    }
    return _fseeki64(stream, offset, whence);
}

std::int64_t tellFile(std::FILE* stream)
{
    return _ftelli64(stream);
}

NativeFile nativeFileOf(std::FILE* stream)
{
    return _fileno(stream);
}

std::int64_t readAt(NativeFile file, std::uint64_t offset, void* buffer, std::size_t count)
{
    return atOffset(file, offset, count,
                    [&](unsigned piece) { return _read(file, buffer, piece); });
}

std::int64_t writeAt(NativeFile file, std::uint64_t offset, const void* buffer, std::size_t count)
{
    return atOffset(file, offset, count,
                    [&](unsigned piece) { return _write(file, buffer, piece); });
}

std::FILE* openScratchFile()
{
    std::wstring directory(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(directory.size()), directory.data());
    if (length == 0 || length > directory.size()) {
        return nullptr;
    }
    directory.resize(length);
    std::wstring name(MAX_PATH + 1, L'\0');
    // Makes the file under a name of its own, which the handle then takes
    // over: opened by nobody else, deleted when the last handle goes.
    if (GetTempFileNameW(directory.c_str(), L"svx", 0, name.data()) == 0) {
        return nullptr;
    }
    name.resize(std::wcslen(name.c_str()));
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileW(name.c_str());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* const stream = _fdopen(fd, "w+b");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

bool appends(NativeFile)
{
    return true; // the C library keeps no way to ask: nothing is cut
}

bool truncateHere(NativeFile file)
{
    const std::int64_t end = _telli64(file);
    return end >= 0 && _chsize_s(file, end) == 0;
}

void widenPipe(NativeFile)
{
    // A pipe's size is set by whoever made it.
}

} // namespace sorvex::platform
