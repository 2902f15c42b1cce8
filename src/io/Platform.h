#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the program asks the operating system, in one place: one source file
// per system answers it.
namespace sorvex::platform {

// The program's arguments, UTF-8 encoded; the first is the program's own.
std::vector<std::string> commandLine(int argc, char** argv);

// fopen for a UTF-8 name, and fseek and ftell with 64-bit positions (fseek's
// SEEK_SET, SEEK_CUR, SEEK_END).
std::FILE* openFile(const std::string& name, const char* mode);
int seekFile(std::FILE* stream, std::int64_t offset, int whence);
std::int64_t tellFile(std::FILE* stream);

// Which file a name or an open stream is: device and inode, or volume serial
// number and file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
};
bool operator==(const FileIdentity& a, const FileIdentity& b);

// What tells whether a file changed: which file it is, its size, and when its
// contents and its metadata last changed (nanoseconds).
struct FileState {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
};
bool operator==(const FileState& a, const FileState& b);
bool operator!=(const FileState& a, const FileState& b);

// The state of an open stream's file; empty when the system cannot tell.
std::optional<FileState> stateOf(std::FILE* stream);

enum class NameKind { Missing, RegularFile, OtherFile };
struct NameInfo {
    NameKind kind = NameKind::Missing;
    FileIdentity identity; // of an existing file
};
// What a name refers to, links followed; empty when it cannot be examined
// for another reason than not existing.
std::optional<NameInfo> examine(const std::string& name);

// True when name is the file that standard output writes to.
bool isStandardOutput(const std::string& name);

// Standard output passes bytes unchanged ("\r\n" stays CR LF).
void useBinaryStandardOutput();
// A write into a pipe whose reader has gone fails with an error instead of
// stopping the program.
void reportBrokenPipesAsErrors();

// A temporary file in the directory of the name it is to replace. publish()
// renames it onto that name; anything else removes it, so the name keeps
// what it held until the new file is complete. Also removed when the program
// is stopped by SIGINT, SIGTERM or SIGHUP (or from the console).
class Replacement {
public:
    struct State; // the system's own

    Replacement();
    explicit Replacement(std::unique_ptr<State> pending);
    Replacement(Replacement&& other) noexcept;
    Replacement& operator=(Replacement&& other) noexcept;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // Discards what is still pending.
    ~Replacement();

    bool pending() const { return state != nullptr; }
    // The temporary file's name, for messages; empty while it has none.
    std::string temporaryName() const;
    // Renames the temporary file, closed and complete, onto the name; on
    // failure it is removed. False when it failed.
    bool publish();
    // Removes the temporary file; false when it could not be removed.
    bool discard();

private:
    std::unique_ptr<State> state;
};

// An output opened for writing only: a stream, and the replacement it
// writes into when the name is a regular file or missing. Devices, pipes and
// terminals, and the file of standard output, are written directly.
struct OpenedOutput {
    std::FILE* stream = nullptr; // none when the output cannot be opened
    Replacement replacement;
};
OpenedOutput openOutput(const std::string& name);

// The file descriptor of an open file, as the C library numbers them.
using NativeFile = int;
constexpr NativeFile NoFile = -1;
NativeFile nativeFileOf(std::FILE* stream);

// A whole file mapped read-only, or nothing where the system cannot map it.
struct Mapping {
    const std::uint8_t* bytes = nullptr;
    std::uint64_t length = 0;
};
Mapping mapFile(NativeFile file, std::uint64_t length);
void unmapFile(const Mapping& mapping);
// Asks for [offset, offset + length) of a mapping to be read in now, or to
// be let go (it is read in again when touched).
void populate(const Mapping& mapping, std::uint64_t offset, std::uint64_t length);
void release(const Mapping& mapping, std::uint64_t offset, std::uint64_t length);

// memchr and memcpy over mapped bytes; false, instead of a crash, when the
// bytes cannot be read (the file shrank, the device failed).
bool findInMapping(const std::uint8_t* begin, std::size_t count, std::uint8_t byte,
                   const std::uint8_t*& hit);
bool copyFromMapping(std::uint8_t* out, const std::uint8_t* from, std::size_t count);

enum class KernelCopy { Done, Unsupported, ReadFailed, WriteFailed };

// Pieces of memory written to a file with as few calls as the system allows.
struct Piece {
    const std::uint8_t* bytes;
    std::size_t length;
};
// ReadFailed when the memory could not be read (a mapping past the end of a
// shrunk file).
KernelCopy writePieces(NativeFile file, const Piece* pieces, std::size_t count);

// Moves bytes from one file to another inside the kernel, through a pipe of
// its own. Unsupported where either file cannot take part: copied then says
// how many bytes went through all the same, and the caller copies the rest
// another way; from then on every copy is Unsupported.
class KernelPipe {
public:
    KernelPipe();
    ~KernelPipe();
    KernelPipe(const KernelPipe&) = delete;
    KernelPipe& operator=(const KernelPipe&) = delete;

    KernelCopy copy(NativeFile from, std::uint64_t offset, std::uint64_t length, NativeFile to,
                    std::uint64_t& copied);

private:
    // Writes what the pipe holds to to, the plain way; false on failure.
    bool drainByWrites(std::size_t count, NativeFile to);

    int readEnd = -1;
    int writeEnd = -1;
    std::size_t capacity = 0;
    bool unusable = false;
};

} // namespace sorvex::platform
