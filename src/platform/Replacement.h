#pragma once

#include "platform/SystemError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// How the output is written without ever leaving a partial file under its
// name: a temporary file next to it, renamed onto it once complete.
namespace sorvex::platform {

// How a replacement's rename onto its name ended.
enum class Published {
    // The file stands under the name; where it replaced a file, the data
    // and then the rename reached the disk.
    Renamed,
    // The file stands under the name, but its directory could not be
    // synced: a power cut now may lose the rename.
    RenamedNotSynced,
    // Nothing was renamed, and the temporary file is removed.
    Failed,
    // What took the name, or became of the file there, since it was
    // examined may not be replaced (refusal() says why): it is left as it
    // is, and the temporary file is removed.
    Refused,
};

// Why an output is not opened, or not published.
enum class OutputRefused {
    CannotOpen,
    // An existing file that is neither empty nor a WAV file: not replaced.
    NotAWavFile,
};

// A temporary file in the directory of the name it is to replace. publish()
// renames it onto that name; anything else removes it, so the name keeps
// what it held until the new file is complete. Also removed when the program
// is stopped, however it ends on Windows.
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
    // Gives the temporary file, closed and complete, what it keeps of the
    // file it replaces (or what a new file gets) and puts it under the name,
    // replacing only what may be replaced: the file examined when it was
    // opened, if it is still empty or a WAV file, or whatever else took the
    // name meanwhile and passes the same examination; on failure it is
    // removed. Renamed or not, nothing is pending then.
    Published publish();
    // Removes the temporary file; false when it could not be removed.
    bool discard();
    // After a publish that was refused: why.
    OutputRefused refusal() const { return refused; }
    // After a publish that failed or was refused, or a failed discard: the
    // system's error, if it told one.
    SystemError error() const { return failure; }

private:
    std::unique_ptr<State, StateDeleter> state;
    OutputRefused refused = OutputRefused::CannotOpen;
    SystemError failure;
};

// An output opened for writing only: a stream, and the replacement it
// writes into when the name is a regular file or missing. Devices, pipes and
// terminals, the file of standard output and names that lead to a file
// already open (/dev/fd/3) are written directly. The replacement is private
// to its owner until it takes the name.
struct OpenedOutput {
    std::FILE* stream = nullptr;                       // none when the output cannot be opened
    OutputRefused refused = OutputRefused::CannotOpen; // why, when there is none
    SystemError error;                                 // the system's, if it told one
    Replacement replacement;
    // A regular file written directly and not appended to: what lay past
    // the end of the writing is to be cut off.
    bool cutAtEnd = false;
};
OpenedOutput openOutput(const std::string& name);

// Whether an input's name is no name to derive an output's from: it leads
// to something other than a regular file reached by a path (a pipe, a
// device, a directory, a descriptor already open such as /dev/stdin). False
// for a name that leads nowhere, whose open then fails in its own words.
bool namesNoFileToNameAfter(const std::string& name);

// Whether an existing file may be replaced by a WAV file, from its first
// bytes (count of them, up to ReplaceableProbeSize; fewer when the file is
// shorter): when it is empty, or a WAV file itself ("RIFF", "RF64" or
// "BW64", then "WAVE" at offset 8). Anything else was not meant as an
// output, such as the source stream named by mistake.
constexpr std::size_t ReplaceableProbeSize = 12;
bool isReplaceable(const std::uint8_t* first, std::size_t count);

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
