#pragma once

#include "io/ByteStream.h"
#include "platform/FileInfo.h"
#include "platform/NativeFile.h"
#include "platform/Streams.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace sorvex {

// A ByteStream over one C library stream, always in binary mode.
class StdioFile : public ByteStream {
public:
    static constexpr int ModeRead = 0;      // "rb"
    static constexpr int ModeWrite = 1;     // "wb"
    static constexpr int ModeReadWrite = 2; // "wb+"

    // Throws the int 0 for an unknown mode, the open-failure message when the
    // file cannot be opened.
    StdioFile(const std::string& name, int mode);
    // Takes over a stream already open.
    explicit StdioFile(std::FILE* adopted);
    ~StdioFile() override;

    std::uint32_t read(void* buffer, std::uint32_t size) override;
    // Reads the file itself by position (pread), past the stream's buffer.
    std::uint32_t readAt(std::uint64_t position, void* buffer, std::uint32_t size) override;
    void seek(std::int64_t offset, SeekOrigin origin) override;
    std::uint32_t write(const void* buffer, std::uint32_t size) override;
    // Writes out what the stream buffered, then the pieces in as few
    // system calls as the system allows.
    bool writePieces(const platform::Piece* pieces, std::size_t count) override;
    std::int64_t tell() override;
    void close() override;
    platform::NativeFile nativeFile() const override { return platform::nativeFileOf(handle); }
    bool flush() override { return std::fflush(handle) == 0; }
    bool readError() const override { return std::ferror(handle) != 0; }

    // The state of the open file, for telling whether it changed; empty when
    // the system cannot tell.
    std::optional<platform::FileState> state() const { return platform::stateOf(handle); }

protected:
    std::FILE* handle = nullptr;

private:
    // The stream's buffer, larger than the C library's default so that a
    // conversion makes few system calls; it outlives the stream.
    static constexpr std::size_t BufferSize = std::size_t{64} * 1024;
    std::unique_ptr<char[]> buffer;
};

} // namespace sorvex
