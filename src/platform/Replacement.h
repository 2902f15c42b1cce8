#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// How the output is written without ever leaving a partial file under its
// name: a temporary file next to it, renamed onto it once complete.
namespace sorvex::platform {

// A temporary file in the directory of the name it is to replace. publish()
// renames it onto that name; anything else removes it, so the name keeps
// what it held until the new file is complete. Also removed when the program
// is stopped (see removeOnStop).
class Replacement {
public:
    struct State; // the system's own
    struct StateDeleter {
        void operator()(State* state) const;
    };

    Replacement();
    explicit Replacement(std::unique_ptr<State, StateDeleter> pending);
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
    std::unique_ptr<State, StateDeleter> state;
};

// An output opened for writing only: a stream, and the replacement it
// writes into when the name is a regular file or missing. Devices, pipes and
// terminals, the file of standard output and names that lead to a file
// already open (/dev/fd/3) are written directly.
struct OpenedOutput {
    std::FILE* stream = nullptr; // none when the output cannot be opened
    Replacement replacement;
    // A regular file written directly and not appended to: what lay past
    // the end of the writing is to be cut off.
    bool cutAtEnd = false;
};
OpenedOutput openOutput(const std::string& name);

// A hidden name for a temporary file that is to replace base: "." and base,
// cut to fit any file system's name limit, then ".sorvex-" and six random
// letters and digits (of one case, for systems that ignore case).
std::string temporaryNameFor(const std::string& base);

namespace detail {

// Each system's part of openOutput.
// A device, a pipe or a terminal, opened for writing without creating or
// emptying anything; empty when the name turned out to be a regular file.
std::optional<std::FILE*> openDirectly(const std::string& name);
// The temporary file that is to replace name (a regular file or none).
OpenedOutput openReplacement(const std::string& name);

} // namespace detail

} // namespace sorvex::platform
