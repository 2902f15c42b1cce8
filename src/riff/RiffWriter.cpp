/*
 * Wraps one output file and writes the RIFF header at its start. The header object is built
 * without a size, so writeRiffHeader writes the size itself.
 */
#include "riff/RiffWriter.h"

#include "riff/LittleEndian.h"

namespace sorvex {

RiffWriter::RiffWriter(const std::string& name)
    : riffHeader(FourCC('R', 'I', 'F', 'F'), /*withSize=*/false), fileName(name)
{
}

bool RiffWriter::open(int openFlags)
{
    return file.open(fileName, openFlags) != nullptr;
}

std::uint32_t RiffWriter::writeRiffHeader(std::uint32_t size, bool fromStart)
{
    // After a failed seek nothing is written, as the header would land at the wrong offset.
    if (fromStart && !file.seek(0)) {
        return 0;
    }
    const std::uint32_t written = riffHeader.write(file) + writeLe32(file, size);
    riffHeader.size = size;
    return written;
}

std::uint32_t RiffWriter::writeData(const void* buffer, std::uint32_t count)
{
    return file.write(buffer, count);
}

bool RiffWriter::close()
{
    return file.close();
}

bool RiffWriter::discard()
{
    return file.discard();
}

} // namespace sorvex
