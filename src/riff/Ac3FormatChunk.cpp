/*
 * Appends the 22 extension bytes to the classic fields. extensionSize must be set beforehand,
 * since the base class derives the chunk size from it.
 */
#include "riff/Ac3FormatChunk.h"

#include "riff/LittleEndian.h"

namespace sorvex {

std::uint32_t Ac3FormatChunk::write(FileHandle& file)
{
    std::uint32_t written = WaveFormatChunk::write(file);
    written += writeLe16(file, samplesPerBlock);
    written += writeLe32(file, channelMask);
    written += file.write(subFormat.data(), subFormat.size());
    return written;
}

} // namespace sorvex
