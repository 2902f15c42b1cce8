#pragma once

#include "io/FileHandle.h"
#include "platform/CopyResult.h"
#include "riff/RiffChunkHeader.h"

#include <cstdint>
#include <string>

namespace sorvex {

class InputView;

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
    // "RIFF" and size, at offset 0 when fromStart; returns the bytes written.
    virtual std::uint32_t writeRiffHeader(std::uint32_t size, bool fromStart);
    std::uint32_t writeData(const void* buffer, std::uint32_t count);
    // Appends length bytes of an input from position as data; some may wait
    // to be written until finishData().
    platform::CopyResult copyData(InputView& source, std::uint64_t position, std::uint64_t length);
    platform::CopyResult finishData();
    // Throws the stream's close-failure message; the file is closed anyway.
    void close();
    // Closes without finishing the file: a replacement is removed. False
    // when its temporary file stays behind.
    bool discard();
    std::string temporaryName() const { return file.temporaryName(); }
    // Why open() failed.
    platform::OutputRefused refusal() const { return file.refusal(); }
    // Whether the file is a temporary one of the program's own, whose start
    // can be written again once the rest is.
    bool canRewriteStart() const { return file.replaces(); }

protected:
    RiffChunkHeader riffHeader;
    FileHandle file;
    std::string fileName;
};

} // namespace sorvex
