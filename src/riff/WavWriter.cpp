/*
 * Writes the pieces of a WAVE form around its format chunk; the derived writer calls them in file
 * order and adds up the bytes they return.
 */
#include "riff/WavWriter.h"

namespace sorvex {

WavWriter::WavWriter(const std::string& name) : RiffWriter(name) {}

std::uint32_t WavWriter::writeRiffForm(WavLayout layout, const FormSizes& sizes, bool fromStart)
{
    if (layout == WavLayout::Riff) {
        // Set on each call, since an earlier one with the other layout may have left its id in the
        // shared header.
        riffHeader.id = FourCC('R', 'I', 'F', 'F');
        return writeRiffHeader(static_cast<std::uint32_t>(sizes.riffSize), fromStart) +
               formHeader.write(file);
    }
    riffHeader.id = FourCC('R', 'F', '6', '4');
    std::uint32_t written = writeRiffHeader(SizeInDs64, fromStart) + formHeader.write(file);
    ds64.riffSize = sizes.riffSize;
    ds64.dataSize = sizes.dataSize;
    ds64.sampleCount = sizes.sampleCount;
    written += ds64.write(file);
    return written;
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
