#pragma once

#include "platform/Replacement.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sorvex {

class ByteStream;

// Owner of one output file: opens it by name and open flags, forwards writes
// and absolute seeks to its byte stream, and closes it. Its failures are
// results, never thrown, so that the conversion turns each into one line.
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

    // Returns the new byte stream, or nullptr when the file cannot be opened
    // (refused() says why); the handle keeps ownership. Flags that select no
    // mode throw the int 0.
    ByteStream* open(const std::string& fileName, int openFlags);
    // Why open() failed, or why close() refused to publish.
    platform::OutputRefused refused() const { return refusal; }
    // Whether close() failed because what the name held by then may not be
    // replaced (refused() says why), rather than in a write.
    bool refusedAtClose() const { return closeRefused; }
    // The system's error behind the last failure of open, write, seek or
    // close, if it told one.
    platform::SystemError error() const { return failure; }
    // Finishes the file: cuts what lay past the end of the writing where
    // the file is written directly, releases the byte stream, and publishes
    // the replacement. False when any of it failed (also when the new file
    // stands under the name but its directory could not be synced); what
    // was not published then waits for discard().
    bool close();
    // Closes without publishing: the replacement is removed. False when its
    // temporary file could not be removed.
    bool discard();
    // The temporary file being written, when it has a name.
    std::string temporaryName() const { return replacement.temporaryName(); }
    // Whether what is written goes to a temporary file that close() renames
    // onto the name.
    bool replaces() const { return replacement.pending(); }
    // Whether the file is the null device, which keeps nothing.
    bool keepsNothing() const;
    std::uint32_t write(const void* buffer, std::uint32_t size);
    // False when the byte stream could not be positioned there (or could
    // not write out what it buffered on the way).
    bool seek(std::int64_t position);
    // The open byte stream, for copying data into it past the handle.
    ByteStream& output() { return *stream; }

    const std::string& name() const { return name_; }

private:
    std::unique_ptr<ByteStream> stream;
    platform::Replacement replacement;
    platform::OutputRefused refusal = platform::OutputRefused::CannotOpen;
    bool closeRefused = false;
    platform::SystemError failure;
    bool cutAtEnd = false; // a regular file written directly: cut where writing it ended
    std::string name_;
};

} // namespace sorvex
