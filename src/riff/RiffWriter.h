#pragma once

#include "io/FileHandle.h"
#include "riff/RiffChunkHeader.h"

#include <cstdint>
#include <string>

namespace sorvex {

class ByteStream;

// Owner of a RIFF output file: writes the top-level header and appends bytes,
// strictly in sequence.
class RiffWriter {
public:
    explicit RiffWriter(const std::string& name);
    RiffWriter(const RiffWriter&) = delete;
    RiffWriter& operator=(const RiffWriter&) = delete;
    // A file that close() did not finish is discarded.
    virtual ~RiffWriter() = default;

    bool open(int openFlags);
    // Why open() failed.
    platform::OutputRefused refused() const { return file.refused(); }
    // See FileHandle.
    bool refusedAtClose() const { return file.refusedAtClose(); }
    platform::SystemError error() const { return file.error(); }
    // "RIFF" and size, at offset 0 when fromStart; returns the bytes written,
    // none when the file could not be positioned there.
    virtual std::uint32_t writeRiffHeader(std::uint32_t size, bool fromStart);
    std::uint32_t writeData(const void* buffer, std::uint32_t count);
    // Moves the length bytes at from on to start at to, later in the file,
    // for a larger header before data already written: one copy, back to
    // front, so that no byte is covered before it has moved. False when the
    // file could not be read or written.
    bool moveOn(std::uint64_t from, std::uint64_t length, std::uint64_t to);
    // Cuts the file off at position, where writing it goes on: data written
    // after it gives way to other data. Only for a file whose start can be
    // written again; false when it could not be positioned or cut.
    bool restartAt(std::uint64_t position);
    // The open file's byte stream, for data copied into it from elsewhere
    // (see RangeCopier) between the writer's own writes.
    ByteStream& output() { return file.output(); }
    // Finishes the file (FileHandle::close); false when that failed.
    bool close();
    // Closes without finishing the file: a replacement is removed. False
    // when its temporary file stays behind.
    bool discard();
    std::string temporaryName() const { return file.temporaryName(); }
    // Whether the file's start can be written again once the rest is: a
    // temporary file of the program's own, or the null device, where
    // nothing written stays.
    bool canRewriteStart() const { return file.replaces() || file.keepsNothing(); }

protected:
    RiffChunkHeader riffHeader;
    FileHandle file;
    std::string fileName;
};

} // namespace sorvex
