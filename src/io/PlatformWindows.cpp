/*
 * Implements the program's file and stream operations on the Windows API, taking UTF-8 names and
 * converting them to UTF-16 for each system call. openOutput picks one of three ways to write: a
 * duplicate of standard output, a device or pipe opened directly, or a temporary file beside the
 * target. In the last case the data goes to the temporary name until publish moves it over the
 * target, while discard or the destructor deletes it. A single global slot holds the name that a
 * console stop deletes, so it covers one pending replacement at a time. Mapping and in-kernel
 * copying are stubs that report nothing available.
 */
#include "io/Platform.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <shellapi.h>

namespace sorvex::platform {

namespace {

// Names are UTF-8 inside the program and UTF-16 at the system's door.
std::wstring wide(const std::string& text)
{
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call only measures, the second fills. Because the length is passed explicitly, no
    // terminator is counted and the result needs no trimming.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length);
    return result;
}

std::string utf8(const wchar_t* text)
{
    // With -1 the count includes the terminator: "ab" gives 3, empty text gives 1 and a failure
    // gives 0. Hence the test for 1 or less, and the pop_back that cuts 3 back to 2.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.pop_back(); // the terminator
    return result;
}

std::int64_t nanoseconds(const LARGE_INTEGER& time)
{
    return time.QuadPart * 100; // 100-nanosecond ticks
}

// Identity and type of an open handle; false when the system tells neither.
bool identityOf(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    // The high half is widened to 64 bits before the shift, which would otherwise lose it. High 1
    // and low 2 give 4294967298.
    identity = {information.dwVolumeSerialNumber,
                std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    return true;
}

// The handle still belongs to the stream, so callers must not close it.
HANDLE handleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Opens a name only to look at it, directories included.
HANDLE openForQuery(const std::wstring& name)
{
    // Zero access rights are enough to query attributes, and sharing everything keeps this from
    // clashing with others who have the file open. Directories open only with the backup flag. The
    // caller closes the handle.
    return CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The one temporary file a console stop removes.
std::array<wchar_t, 32768> cleanupName{};
volatile LONG cleanupArmed = 0;

BOOL WINAPI removeAndStop(DWORD)
{
    if (cleanupArmed != 0) {
        DeleteFileW(cleanupName.data()); // deleted once the handle closes with the process
    }
    return FALSE; // the default handler then ends the program
}

void armCleanup(const std::wstring& name)
{
    static bool installed = false;
    // Each registration would add another call of the handler, so it is done once, on the first
    // temporary file.
    if (!installed) {
        installed = true;
        SetConsoleCtrlHandler(removeAndStop, TRUE);
    }
    // The console handler runs on a thread of its own. Clearing the flag before the copy and
    // setting it after the terminator means a stop that arrives in between finds the slot disarmed
    // instead of a half-written name.
    cleanupArmed = 0;
    const std::size_t length = std::min(name.size(), cleanupName.size() - 1);
    std::memcpy(cleanupName.data(), name.c_str(), length * sizeof(wchar_t));
    cleanupName[length] = L'\0';
    cleanupArmed = 1;
}

void disarmCleanup()
{
    cleanupArmed = 0;
}

// Takes over the handle whether or not it succeeds: the caller never closes it, and a null result
// means it is already closed.
std::FILE* adopt(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        // The descriptor owns the handle by now, so closing the descriptor closes both. A
        // CloseHandle as well would close it twice.
        _close(fd);
    }
    return stream;
}

} // namespace

// What a pending replacement needs to finish or undo itself. A Replacement without a State has
// nothing pending, which is how publish and discard mark their work as done.
struct Replacement::State {
    std::string directory; // UTF-8, for messages
    std::wstring temporary;
    std::wstring target;
    std::string temporaryBase; // UTF-8, for messages
};

// The arguments passed to main are ignored because they come in the process's code page, which may
// not hold every character. The system's own UTF-16 command line is split again instead.
std::vector<std::string> commandLine(int, char**)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; arguments != nullptr && i < count; ++i) {
        result.push_back(utf8(arguments[i]));
    }
    // The array and its strings are one block, so a single call frees them all.
    LocalFree(arguments);
    return result;
}

std::FILE* openFile(const std::string& name, const char* mode)
{
    return _wfopen(wide(name).c_str(), wide(mode).c_str());
}

int seekFile(std::FILE* stream, std::int64_t offset, int whence)
{
    return _fseeki64(stream, offset, whence);
}

std::int64_t tellFile(std::FILE* stream)
{
    return _ftelli64(stream);
}

std::optional<FileState> stateOf(std::FILE* stream)
{
    const HANDLE handle = handleOf(stream);
    FileState state;
    FILE_BASIC_INFO times{};
    LARGE_INTEGER size{};
    if (!identityOf(handle, state.identity) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) ||
        !GetFileSizeEx(handle, &size)) {
        return std::nullopt;
    }
    state.size = static_cast<std::uint64_t>(size.QuadPart);
    state.modified = nanoseconds(times.LastWriteTime);
    state.changed = nanoseconds(times.ChangeTime);
    return state;
}

std::optional<NameInfo> examine(const std::string& name)
{
    const HANDLE handle = openForQuery(wide(name));
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A name that does not exist is a valid answer, given as a default NameInfo. Any other
        // failure leaves the question open and gives no value, on which openOutput refuses to go
        // on.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return NameInfo{};
        }
        return std::nullopt;
    }
    NameInfo info;
    BY_HANDLE_FILE_INFORMATION information{};
    // Directories also count as disk files, so the attribute is tested too and they end up as
    // OtherFile.
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK &&
                      GetFileInformationByHandle(handle, &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    info.kind = disk ? NameKind::RegularFile : NameKind::OtherFile;
    identityOf(handle, info.identity); // devices have none
    CloseHandle(handle);
    return info;
}

bool isStandardOutput(const std::string& name)
{
    FileIdentity output;
    if (!identityOf(GetStdHandle(STD_OUTPUT_HANDLE), output)) {
        return false; // a console or a pipe: no name reaches it
    }
    const HANDLE handle = openForQuery(wide(name));
    FileIdentity named;
    // Comparing identities rather than names also recognises another spelling of the path or a
    // hard link to the same file.
    const bool same =
        handle != INVALID_HANDLE_VALUE && identityOf(handle, named) && named == output;
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    return same;
}

void useBinaryStandardOutput()
{
    // In text mode the runtime would write each "\n" as "\r\n" and so change the output bytes.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void reportBrokenPipesAsErrors()
{
    // A write into a pipe whose reader has gone fails here by itself.
}

Replacement::Replacement() = default;
Replacement::Replacement(std::unique_ptr<State> pending) : state(std::move(pending)) {}
// Moving leaves the source without a State, so its destructor deletes nothing.
Replacement::Replacement(Replacement&& other) noexcept = default;
Replacement& Replacement::operator=(Replacement&& other) noexcept = default;

Replacement::~Replacement()
{
    discard();
}

std::string Replacement::temporaryName() const
{
    return state ? state->directory + "/" + state->temporaryBase : std::string();
}

bool Replacement::publish()
{
    if (!state) {
        return false;
    }
    // Without this flag the move fails when the target exists. The temporary file lies in the
    // target's directory, so this is a rename and not a copy.
    if (!MoveFileExW(state->temporary.c_str(), state->target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        discard();
        return false;
    }
    // Disarmed only after the move: until then a stop must still delete the temporary file.
    disarmCleanup();
    state.reset();
    return true;
}

bool Replacement::discard()
{
    if (!state) {
        return true;
    }
    const bool removed =
        DeleteFileW(state->temporary.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    disarmCleanup();
    if (removed) {
        state.reset();
    }
    return removed;
}

namespace {

// The temporary file that is to replace name (a regular file or none).
OpenedOutput openReplacement(const std::string& name)
{
    const std::size_t slash = name.find_last_of("/\\");
    auto state = std::make_unique<Replacement::State>();
    // "out/a.txt" splits into "out" and "a.txt", and a bare "a.txt" gets ".". For "/a.txt" the
    // part before the slash is empty, so the slash itself is taken.
    state->directory = slash == std::string::npos ? "." : name.substr(0, slash);
    if (state->directory.empty()) {
        state->directory = name.substr(0, 1); // the root
    }
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty()) {
        return {};
    }
    state->target = wide(name);
    // A file the program could not write before is not replaced now.
    const DWORD attributes = GetFileAttributesW(state->target.c_str());
    // The value for a missing file has all bits set, the read-only bit among them. Without the
    // first test every new file would be refused.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return {};
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // sizeof counts the terminator: 36 characters make 37, so the highest index is 35.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // At most 1 + 200 + 8 + 6 = 215 bytes, however long the base name is.
        std::string temporary = "." + base.substr(0, 200) + ".sorvex-";
        for (int i = 0; i < 6; ++i) {
            temporary += letters[pick(random)];
        }
        state->temporaryBase = temporary;
        state->temporary = wide(state->directory + "/" + temporary);
        // CREATE_NEW checks and creates in one step, so a file that appears meanwhile is never
        // overwritten. Sharing delete access lets the file be renamed or deleted while this handle
        // is open.
        const HANDLE handle = CreateFileW(state->temporary.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            // Only a taken name is worth another try; other errors would come back with any name.
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            return {};
        }
        armCleanup(state->temporary); // only once the file is this program's own
        OpenedOutput output;
        output.replacement = Replacement(std::move(state));
        output.stream = adopt(handle);
        if (output.stream == nullptr) {
            // adopt has closed the handle by now, so the empty file can go at once.
            output.replacement.discard();
        }
        return output;
    }
    return {};
}

} // namespace

OpenedOutput openOutput(const std::string& name)
{
    // Asked first, because replacing the file behind a redirected standard output would leave that
    // output writing to the old file.
    if (isStandardOutput(name)) {
        OpenedOutput output;
        // A duplicate, so that closing the returned stream leaves stdout open.
        const int fd = _dup(_fileno(stdout));
        output.stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        return output;
    }
    const std::optional<NameInfo> info = examine(name);
    if (!info) {
        return {};
    }
    if (info->kind == NameKind::OtherFile) {
        OpenedOutput output; // NUL, a console, a pipe: written directly
        output.stream = openFile(name, "wb");
        return output;
    }
    return openReplacement(name);
}

NativeFile nativeFileOf(std::FILE* stream)
{
    return _fileno(stream);
}

// No mapping here: the input is read through the window of its view.
Mapping mapFile(NativeFile, std::uint64_t)
{
    return {};
}

void unmapFile(const Mapping&) {}

void populate(const Mapping&, std::uint64_t, std::uint64_t) {}

void release(const Mapping&, std::uint64_t, std::uint64_t) {}

bool findInMapping(const std::uint8_t* begin, std::size_t count, std::uint8_t byte,
                   const std::uint8_t*& hit)
{
    // Plain memory is read here, so the result is always true; a byte that does not occur shows as
    // a null hit.
    hit = static_cast<const std::uint8_t*>(std::memchr(begin, byte, count));
    return true;
}

bool copyFromMapping(std::uint8_t* out, const std::uint8_t* from, std::size_t count)
{
    std::memcpy(out, from, count);
    return true;
}

KernelCopy writePieces(NativeFile file, const Piece* pieces, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t done = 0; done < pieces[i].length;) {
            // _write returns its count as an int, so a piece goes out in chunks of at most 1 GiB:
            // 2.5 GiB takes at least three calls. A short write resumes at done.
            const unsigned chunk =
                static_cast<unsigned>(std::min<std::size_t>(pieces[i].length - done, 1 << 30));
            const int written = _write(file, pieces[i].bytes + done, chunk);
            // Zero counts as a failure too, as done would not advance and the loop would not end.
            if (written <= 0) {
                return KernelCopy::WriteFailed;
            }
            done += static_cast<std::size_t>(written);
        }
    }
    return KernelCopy::Done;
}

// No copies inside the kernel here.
KernelPipe::KernelPipe() : unusable(true) {}

KernelPipe::~KernelPipe() = default;

bool KernelPipe::drainByWrites(std::size_t, NativeFile)
{
    return false;
}

KernelCopy KernelPipe::copy(NativeFile, std::uint64_t, std::uint64_t, NativeFile,
                            std::uint64_t& copied)
{
    // Set even though nothing is copied, so the caller reads a defined count: the whole range is
    // still to be written.
    copied = 0;
    return KernelCopy::Unsupported;
}

} // namespace sorvex::platform
