/*
 * Writes the fact chunk, setting its size to 4 just before the header goes out.
 */
#include "riff/FactChunk.h"

#include "riff/LittleEndian.h"

namespace sorvex {

std::uint32_t FactChunk::write(FileHandle& file)
{
    header.size = BodySize;
    return header.write(file) + writeLe32(file, sampleCount);
}

} // namespace sorvex
