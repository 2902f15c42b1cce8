#pragma once

#include "platform/FastWrite.h"
#include "platform/NativeFile.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace sorvex {

// Where a seek offset counts from; the numbers are those of the C library's
// fseek, which the failure messages show.
enum class SeekOrigin : int { Start = 0, Current = 1, End = 2 };

// What a stream throws when it cannot be opened, positioned, asked for its
// position or closed: a std::string, its one-line message, that also keeps
// the system's error behind it.
struct StreamFailure : std::string {
    StreamFailure(std::string message, platform::SystemError systemError)
        : std::string(std::move(message)), error(systemError)
    {
    }

    platform::SystemError error;
};

// A stream of bytes. Reads and writes report how many bytes they moved and
// never throw; positioning, position queries and closing throw a std::string
// message on failure (a StdioFile's is a StreamFailure).
class ByteStream {
public:
    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    virtual std::uint32_t read(void* buffer, std::uint32_t size) = 0;
    virtual void seek(std::int64_t offset, SeekOrigin origin) = 0;
    virtual std::uint32_t write(const void* buffer, std::uint32_t size) = 0;
    virtual std::int64_t tell() = 0;
    virtual void close() = 0;
    virtual ~ByteStream() = default;

    // Reads up to size bytes from position on: fewer only at the end or
    // where a read fails. The stream's own position is left where it may
    // be: this one moves it, a file's does not.
    virtual std::uint32_t readAt(std::uint64_t position, void* buffer, std::uint32_t size)
    {
        seek(static_cast<std::int64_t>(position), SeekOrigin::Start);
        return read(buffer, size);
    }
    // Writes the pieces in order, each whole; false when not all of them
    // could be written. This one writes them one by one; a file's, together.
    virtual bool writePieces(const platform::Piece* pieces, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t length = pieces[i].length;
            for (std::size_t done = 0; done < length;) {
                const auto part = static_cast<std::uint32_t>(
                    std::min<std::size_t>(length - done, std::uint32_t{1} << 30));
                const std::uint32_t written = write(pieces[i].bytes + done, part);
                if (written == 0) {
                    return false;
                }
                done += written;
            }
        }
        return true;
    }
    // The operating system's file behind the stream, for telling which file
    // it is and for gathered writes; none for a stream of another kind.
    virtual platform::NativeFile nativeFile() const { return platform::NoFile; }
    // Passes buffered writes on to the file; false when they failed.
    virtual bool flush() { return true; }
    // Whether a read came back short because it failed (a device error, a
    // terminal hung up), rather than at the end of the input.
    virtual bool readError() const { return false; }
};

} // namespace sorvex
