/*
 * Keeps a stream's bytes in a vector, with one position shared by reading, writing and seeking.
 */
#include "support/StreamDoubles.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sorvex::test {

MemoryStream::MemoryStream(std::vector<std::uint8_t> contents)
    : bytes(std::move(contents)), readableUpTo(bytes.size())
{
}

std::uint32_t MemoryStream::read(void* buffer, std::uint32_t size)
{
    // readableUpTo is open to change by a test and may lie past the bytes, so the smaller end
    // counts. At or past that end a read gives 0.
    const std::size_t end = std::min(readableUpTo, bytes.size());
    const std::size_t count = position < end ? std::min<std::size_t>(size, end - position) : 0;
    if (count > 0) {
        std::memcpy(buffer, bytes.data() + position, count);
    }
    position += count;
    return static_cast<std::uint32_t>(count);
}

void MemoryStream::seek(std::int64_t offset, SeekOrigin origin)
{
    if (!positionable) {
        throw std::string("Failed to seek a pipe");
    }
    const std::size_t base = origin == SeekOrigin::End       ? bytes.size()
                             : origin == SeekOrigin::Current ? position
                                                             : 0;
    // Negative offsets work by unsigned wrap-around: -4 from the end of 100 bytes gives 96.
    position = base + static_cast<std::size_t>(offset);
}

std::uint32_t MemoryStream::write(const void* buffer, std::uint32_t size)
{
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    // Writing past the end fills the gap with zeros: 4 bytes at position 12 of 10 make 16.
    if (position + size > bytes.size()) {
        bytes.resize(position + size);
    }
    std::copy(from, from + size, bytes.begin() + static_cast<std::ptrdiff_t>(position));
    position += size;
    return size;
}

} // namespace sorvex::test
