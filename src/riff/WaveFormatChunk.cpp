/*
 * Writes the format chunk's header and its 18 classic bytes. The size also counts extension bytes
 * that a derived class must append itself: an extensionSize of 22 makes it 40.
 */
#include "riff/WaveFormatChunk.h"

#include "riff/LittleEndian.h"

namespace sorvex {

std::uint32_t WaveFormatChunk::write(FileHandle& file)
{
    header.size = ClassicFieldsSize + extensionSize;
    std::uint32_t written = header.write(file);
    written += writeLe16(file, formatTag);
    written += writeLe16(file, channels);
    written += writeLe32(file, samplesPerSecond);
    written += writeLe32(file, averageBytesPerSecond);
    written += writeLe16(file, blockAlign);
    written += writeLe16(file, bitsPerSample);
    written += writeLe16(file, extensionSize);
    return written;
}

} // namespace sorvex
