/*
 * Writes a chunk's id characters unchanged, then its size only if the header was built with one.
 */
#include "riff/RiffChunkHeader.h"

#include "riff/LittleEndian.h"

namespace sorvex {

std::uint32_t RiffChunkHeader::write(FileHandle& file) const
{
    std::uint32_t written = file.write(id.chars.data(), id.chars.size());
    if (hasSize) {
        written += writeLe32(file, size);
    }
    return written;
}

} // namespace sorvex
