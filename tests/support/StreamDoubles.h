#pragma once

#include "ac3/Ac3Reader.h"
#include "io/ByteStream.h"

#include <cstdint>
#include <string>
#include <vector>

// Streams that stand in for the system's files; they need nothing of the
// test framework, so that the fuzz target uses them too.
namespace sorvex::test {

// A byte stream over bytes in memory whose reads stop at readableUpTo, as a
// device error would stop them (and then report a read error), or, with
// cutShort, as a file cut short would (and then report none). Without
// positionable it cannot be positioned, as a pipe: every seek throws.
class MemoryStream final : public ByteStream {
public:
    explicit MemoryStream(std::vector<std::uint8_t> contents);

    std::uint32_t read(void* buffer, std::uint32_t size) override;
    void seek(std::int64_t offset, SeekOrigin origin) override;
    std::uint32_t write(const void* buffer, std::uint32_t size) override;
    std::int64_t tell() override { return static_cast<std::int64_t>(position); }
    void close() override {}
    bool readError() const override
    {
        return !cutShort && readableUpTo < bytes.size() && position >= readableUpTo;
    }

    std::vector<std::uint8_t> bytes;
    std::size_t readableUpTo;
    bool cutShort = false;
    bool positionable = true;
    std::size_t position = 0;
};

// A reader whose input cannot be positioned, as a pipe's, read once
// through a buffer of bufferSize.
class ReadOnceReader final : public Ac3Reader {
public:
    ReadOnceReader(const std::string& name, std::uint32_t bufferSize)
        : Ac3Reader(name, StdioFile::ModeRead, bufferSize)
    {
    }
    void seek(std::int64_t, SeekOrigin) override { throw std::string("Failed to seek"); }
};

} // namespace sorvex::test
