/*
 * Writes the WAVE header parts that surround the format chunk. Call writeRiffForm first, then
 * write the format chunk, then call writeFact and writeDataHeader; each stores its value in the
 * chunk before writing it.
 */
#include "riff/WavWriter.h"

namespace sorvex {

WavWriter::WavWriter(const std::string& name) : RiffWriter(name) {}

std::uint32_t WavWriter::writeRiffForm(std::uint32_t riffSize, bool fromStart)
{
    return writeRiffHeader(riffSize, fromStart) + formHeader.write(file);
}

std::uint32_t WavWriter::writeFact(std::uint32_t sampleCount)
{
    fact.sampleCount = sampleCount;
    return fact.write(file);
}

std::uint32_t WavWriter::writeDataHeader(std::uint32_t dataSize)
{
    dataHeader.size = dataSize;
    return dataHeader.write(file);
}

} // namespace sorvex
