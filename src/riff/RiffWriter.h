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
    // The open file's byte stream, for data copied into it from elsewhere
    // (see RangeCopier) between the writer's own writes.
    ByteStream& output() { return file.output(); }
    // Finishes the file (FileHandle::close); false when that failed.
    bool close();
    // Closes without finishing the file: a replacement is removed. False
    // when its temporary file stays behind.
    bool discard();
    std::string temporaryName() const { return file.temporaryName(); }
    // Whether the file is a temporary one of the program's own, whose start
    // can be written again once the rest is.
    bool canRewriteStart() const { return file.replaces(); }

protected:
    RiffChunkHeader riffHeader;
    FileHandle file;
    std::string fileName;
};

} // namespace sorvex
