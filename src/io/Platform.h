#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// What the program asks the operating system, in one place: one source file
// per system answers it.
namespace sorvex::platform {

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

} // namespace sorvex::platform
