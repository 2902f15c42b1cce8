#pragma once

#include "platform/CopyResult.h"
#include "platform/Replacement.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sorvex {

class ByteStream;
class InputView;
class RangeCopier; // NOLINT(cppcoreguidelines-virtual-class-destructor): final, see its header

// Owner of one output file: opens it by name and open flags, forwards writes
// and absolute seeks to its stream, and closes it.
class FileHandle {
public:
    static constexpr int OpenRead = 0x02;
    static constexpr int OpenWrite = 0x04;     // takes precedence over OpenRead
    static constexpr int OpenCreate = 0x08;    // not examined
    static constexpr int OpenWriteOnly = 0x10; // with OpenWrite: no read access
    // With OpenWrite and OpenWriteOnly: a regular or missing file is written
    // as a temporary file next to it, which close() renames onto the name;
    // until then the name keeps what it held. A device, a pipe or the file
    // of standard output is written directly.
    static constexpr int OpenReplace = 0x20;

    FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    // Discards what close() did not publish.
    virtual ~FileHandle();

    // Returns the new stream, or nullptr when the file cannot be opened; the
    // handle keeps ownership. Flags that select no mode throw the int 0.
    ByteStream* open(const std::string& fileName, int openFlags);
    // Releases the stream even when closing it throws; then publishes the
    // replacement, throwing a message when the rename fails or its
    // directory cannot be synced (the new file then stands under the name).
    void close();
    // Closes without publishing: the replacement is removed. False when its
    // temporary file could not be removed.
    bool discard();
    // Why the last open() found no stream: the output may be refused for
    // what it holds.
    platform::OutputRefused refusal() const { return refused; }
    // The temporary file being written, when it has a name.
    std::string temporaryName() const { return replacement.temporaryName(); }
    // Whether what is written goes to a temporary file that close() renames
    // onto the name.
    bool replaces() const { return replacement.pending(); }
    std::uint32_t write(const void* buffer, std::uint32_t size);
    // Appends length bytes of source from position, by the way RangeCopier
    // finds; some may wait to be written until finishCopies().
    platform::CopyResult copyFrom(InputView& source, std::uint64_t position, std::uint64_t length);
    platform::CopyResult finishCopies();
    bool seek(std::int64_t position);

    const std::string& name() const { return name_; }

private:
    std::unique_ptr<ByteStream> stream;
    std::unique_ptr<RangeCopier> copies; // writes into stream
    platform::Replacement replacement;
    bool cutAtEnd = false; // a regular file written directly: cut where writing it ended
    platform::OutputRefused refused = platform::OutputRefused::CannotOpen;
    std::string name_;
};

} // namespace sorvex
