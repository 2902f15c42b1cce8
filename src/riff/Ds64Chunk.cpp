/*
 * Stores a form's three 64-bit sizes behind the chunk header, whose size is set here so that
 * callers fill in only the values.
 */
#include "riff/Ds64Chunk.h"

#include "riff/LittleEndian.h"

namespace sorvex {

std::uint32_t Ds64Chunk::write(FileHandle& file)
{
    header.size = BodySize;
    std::uint32_t written = header.write(file);
    written += writeLe64(file, riffSize);
    written += writeLe64(file, dataSize);
    written += writeLe64(file, sampleCount);
    written += writeLe32(file, 0); // no table
    return written;
}

} // namespace sorvex
