#include "platform/Replacement.h"

#include "platform/ReplacementWindows.h"
#include "platform/Streams.h"
#include "platform/WindowsCommon.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <vector>

// Sections: full paths and the file's own delete and rename; the
// replacement's state, publish and discard; opening what the output name
// leads to.
namespace sorvex::platform {

namespace {

ReplacementCalls calls{FlushFileBuffers};

// How long a rename goes on being tried while another program holds the
// target or the file open, and the longest pause between two tries.
constexpr ULONGLONG renameRetryMilliseconds = 5000;
constexpr DWORD longestRenamePause = 500;

// The path the system's own rename takes (\??\...), whether or not the
// Windows version converts the name it is given.
std::wstring systemPathOf(const std::wstring& full)
{
    if (full.rfind(L"\\??\\", 0) == 0) {
        return full;
    }
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) {
        return L"\\??\\" + full.substr(4);
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\??\\UNC\\" + full.substr(2);
    }
    return L"\\??\\" + full;
}

// Whether the file goes when its last handle closes, however the program
// ends: killed, its console closed, stopped by Ctrl+C.
bool setDeleteOnClose(HANDLE file, bool remove)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// What another program's open handle makes a rename fail with: virus
// scanners, the search indexer and sync clients open new files to read
// them without sharing their deletion, for moments at a time.
bool heldByAnotherProgram(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// Renames file onto target through the file's own handle, replacing what
// it holds only where replace says so (else the rename fails with
// ERROR_ALREADY_EXISTS once a file took the name); tried again for a few
// seconds, with longer pauses, while another program holds either. Between
// tries the file stays delete-on-close.
bool renameOnto(HANDLE file, const std::wstring& target, bool replace)
{
    const std::wstring path = systemPathOf(target);
    const std::size_t nameBytes = path.size() * sizeof(wchar_t);
    std::vector<std::uint8_t> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes +
                                     sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, path.c_str(), nameBytes);

    const ULONGLONG deadline = GetTickCount64() + renameRetryMilliseconds;
    for (DWORD pause = 10;; pause = std::min(2 * pause, longestRenamePause)) {
        if (!setDeleteOnClose(file, /*remove=*/false)) {
            return false;
        }
        if (SetFileInformationByHandle(file, FileRenameInfo, rename,
                                       static_cast<DWORD>(buffer.size())) != 0) {
            return true;
        }
        const DWORD error = GetLastError();
        setDeleteOnClose(file, /*remove=*/true); // discard tries again should this fail
        if (!heldByAnotherProgram(error) || GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(pause);
    }
}

// A stream that owns handle, or null (and the handle closed); access is
// _O_WRONLY or _O_RDWR, as the handle was opened.
std::FILE* adopt(HANDLE handle, int access)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), access | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    return adoptForWriting(fd);
}

// What target holds: nothing, or a file, and whether it may be replaced, from its attributes (not
// read-only) and its first bytes (isReplaceable); none when it cannot be read. Opened as other
// programs expect of a reader, who go on reading and writing it meanwhile; a link to nothing holds
// nothing.
struct Held {
    bool exists = false;
    std::optional<OutputRefused> refused;
};

std::optional<Held> examineTarget(const std::wstring& target)
{
    Held held;
    const std::wstring path = longPathOf(target);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        held.exists = true;
        held.refused = OutputRefused::CannotOpen;
        SetLastError(ERROR_ACCESS_DENIED);
        return held;
    }
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return held;
        }
        return std::nullopt;
    }
    held.exists = true;
    std::uint8_t first[ReplaceableProbeSize];
    DWORD count = 0;
    bool read = true;
    while (read && count < sizeof first) {
        DWORD got = 0;
        read = ReadFile(file, first + count, static_cast<DWORD>(sizeof first - count), &got,
                        nullptr) != 0;
        if (got == 0) {
            break; // the end, or a failure
        }
        count += got;
    }
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!read) {
        SetLastError(error);
        return std::nullopt;
    }
    if (!isReplaceable(first, count)) {
        held.refused = OutputRefused::NotAWavFile;
    }
    return held;
}

// The system's error behind an examination that failed or refused, asked
// right after it: none where the name holds something other than a WAV
// file, which the program finds itself.
SystemError examinationError(const std::optional<Held>& held)
{
    const SystemError error = lastSystemError();
    return held && held->refused == OutputRefused::NotAWavFile ? SystemError{} : error;
}

} // namespace

struct Replacement::State {
    HANDLE file = INVALID_HANDLE_VALUE; // delete-on-close until published
    // Full paths, asked for in their `\\?\` form (longPathOf): the
    // temporary file's name is longer than the output's, and no path is
    // too long in that form, long paths enabled or not.
    std::wstring temporary;
    std::wstring target;
    bool flushed = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
};

ReplacementCalls useReplacementCalls(const ReplacementCalls& replacement)
{
    const ReplacementCalls previous = calls;
    calls = replacement;
    return previous;
}

void Replacement::StateDeleter::operator()(State* pending) const
{
    delete pending;
}

std::string Replacement::temporaryName() const
{
    return state ? utf8(state->temporary.c_str()) : std::string();
}

Published Replacement::publish()
{
    if (!state) {
        return Published::Failed;
    }
    // What the name holds is looked at again through a handle, its
    // attributes and first bytes, just before the rename, which replaces
    // only a name found to hold a file: a file that took a free name
    // meanwhile makes it fail, and is looked at in turn. Whichever file it
    // is, the one examined or another (a second run's), it is replaced only
    // when it may be. Replacing a file, its data
    // reaches the disk before the rename does, so that after a power cut
    // the name holds the old file or the whole new one. A new name loses
    // nothing and is not flushed.
    constexpr int tries = 64; // a name that changes under every try ends the run
    bool renamed = false;
    bool replacing = false;
    for (int attempt = 0; attempt < tries && !renamed; ++attempt) {
        const std::optional<Held> held = examineTarget(state->target);
        if (!held || held->refused) {
            failure = examinationError(held);
            if (held) {
                refused = *held->refused;
            }
            discard();
            return held ? Published::Refused : Published::Failed;
        }
        replacing = held->exists;
        if (replacing && !state->flushed) {
            state->flushed = calls.flush(state->file) != 0;
            if (!state->flushed) {
                break;
            }
        }
        renamed = renameOnto(state->file, state->target, replacing);
        if (!renamed && (replacing || GetLastError() != ERROR_ALREADY_EXISTS)) {
            break;
        }
    }
    if (!renamed) {
        failure = lastSystemError();
        discard();
        return Published::Failed;
    }
    // No rename through a handle can ask for write-through: the flags of
    // FileRenameInfoEx have none, and MoveFileEx's MOVEFILE_WRITE_THROUGH is
    // a write-through handle of its own, which this file would need from
    // its creation, for every write. Flushing the file again commits the
    // log of NTFS, which holds the rename.
    const bool synced = !replacing || calls.flush(state->file);
    if (!synced) {
        failure = lastSystemError();
    }
    state.reset();
    return synced ? Published::Renamed : Published::RenamedNotSynced;
}

bool Replacement::discard()
{
    if (!state) {
        return true;
    }
    // Closing the last handle removes the file; by name only should its
    // disposition not have been taken.
    const bool disposed = setDeleteOnClose(state->file, /*remove=*/true);
    CloseHandle(state->file);
    state->file = INVALID_HANDLE_VALUE;
    if (disposed || DeleteFileW(longPathOf(state->temporary).c_str()) ||
        GetLastError() == ERROR_FILE_NOT_FOUND) {
        state.reset();
        return true;
    }
    failure = lastSystemError();
    return false;
}

namespace detail {

std::optional<std::FILE*> openDirectly(const std::string& name)
{
    const std::optional<std::wstring> path = wide(name);
    if (!path) {
        return nullptr;
    }
    // NUL, a console, a pipe: opened as they are, which neither creates nor
    // empties anything, should the name have become a file meanwhile.
    const HANDLE handle =
        CreateFileW(path->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle); // it became a regular file meanwhile
        return std::nullopt;
    }
    return adopt(handle, _O_WRONLY);
}

OpenedOutput openReplacement(const std::string& name)
{
    std::unique_ptr<Replacement::State, Replacement::StateDeleter> state(new Replacement::State);
    // The temporary file goes where the name leads, with the separator of
    // the full path: a `\\?\` name takes no '/', and a '/' after the root
    // of a drive would make a network name.
    OpenedOutput output;
    const std::optional<std::wstring> path = wide(name);
    if (!path) {
        output.error = {ERROR_INVALID_NAME};
        return output;
    }
    state->target = fullPathOf(*path);
    const std::size_t separator = state->target.rfind(L'\\');
    if (separator == std::wstring::npos || separator + 1 == state->target.size()) {
        output.error = {ERROR_INVALID_NAME};
        return output;
    }
    const std::wstring directory = state->target.substr(0, separator + 1);
    const std::string base = utf8(state->target.c_str() + separator + 1);
    // A file the program could not write before is not replaced now; one
    // that is replaced stays hidden or a system file, as it was.
    const DWORD existing = GetFileAttributesW(longPathOf(state->target).c_str());
    const DWORD kept = existing == INVALID_FILE_ATTRIBUTES
                           ? 0
                           : existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    const std::optional<Held> held = examineTarget(state->target);
    if (!held || held->refused) {
        output.error = examinationError(held);
        if (held) {
            output.refused = *held->refused;
        }
        return output;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::optional<std::wstring> temporary = wide(temporaryNameFor(base));
        if (!temporary) {
            output.error = {ERROR_INVALID_NAME};
            return output;
        }
        state->temporary = directory + *temporary;
        // Shared with nobody, so that no other program can hold it while it
        // is written and keep it from being renamed or removed; readable
        // too: data already written moves on to make room for RF64's larger
        // headers.
        state->file =
            CreateFileW(longPathOf(state->temporary).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE | kept, nullptr);
        if (state->file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            output.error = lastSystemError();
            return output;
        }
        HANDLE forStream = INVALID_HANDLE_VALUE;
        const bool ready = setDeleteOnClose(state->file, /*remove=*/true) &&
                           DuplicateHandle(GetCurrentProcess(), state->file, GetCurrentProcess(),
                                           &forStream, 0, FALSE, DUPLICATE_SAME_ACCESS) != 0;
        output.replacement = Replacement(std::move(state));
        if (ready) {
            output.stream = adopt(forStream, _O_RDWR);
        }
        if (output.stream == nullptr) {
            output.error = lastSystemError();
            output.replacement.discard();
        }
        return output;
    }
    return output;
}

} // namespace detail

bool namesNoFileToNameAfter(const std::string& name)
{
    // Standard input by its POSIX name (see openFile), a device, a pipe.
    const std::optional<NameInfo> info = examine(name);
    return name == "/dev/stdin" || (info && info->kind == NameKind::OtherFile);
}

} // namespace sorvex::platform
