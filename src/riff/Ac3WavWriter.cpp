/*
 * Fills in and writes the 80 header bytes of an AC-3 WAV file. setStreamInfo has to come before
 * writeHeaders, which writes the RIFF form, format, fact and data header in file order.
 */
#include "riff/Ac3WavWriter.h"

#include <limits>

namespace sorvex {

static_assert(Ac3WavWriter::RiffSizeOverhead == 72 && Ac3WavWriter::HeaderSize == 80,
              "the WAV-AC3 header is 80 bytes");

std::optional<Ac3WavWriter::Totals> Ac3WavWriter::fitTotals(std::uint64_t dataSize,
                                                            std::uint64_t sampleCount)
{
    constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
    // Subtracting from the limit avoids a sum that could wrap: the largest data size that fits is
    // 4294967295 - 72 = 4294967223.
    if (dataSize > max32 - RiffSizeOverhead || sampleCount > max32) {
        return std::nullopt;
    }
    return Totals{static_cast<std::uint32_t>(dataSize), static_cast<std::uint32_t>(sampleCount)};
}

Ac3WavWriter::Ac3WavWriter(const std::string& name) : WavWriter(name) {}

WaveFormatChunk& Ac3WavWriter::formatChunk()
{
    return format;
}

void Ac3WavWriter::setStreamInfo(const StreamInfo& stream)
{
    format.subFormat = stream.subFormat;
    format.samplesPerBlock = stream.samplesPerFrame;
    format.channels = stream.channels;
    format.channelMask = stream.channelMask;
    format.samplesPerSecond = stream.sampleRate;
}

std::uint32_t Ac3WavWriter::writeHeaders(std::uint32_t dataSize, std::uint32_t sampleCount,
                                         bool fromStart)
{
    format.bitsPerSample = 0;
    // The tag and extension size must be set before format.write, which computes the chunk size
    // from the latter.
    format.formatTag = format.formatTagValue();
    format.extensionSize = format.extensionSizeValue();
    // This 32-bit sum wraps unless dataSize is within the limit fitTotals checks.
    const std::uint32_t riffSize = RiffSizeOverhead + dataSize;
    std::uint32_t written = writeRiffForm(riffSize, fromStart);
    written += format.write(file);
    written += writeFact(sampleCount);
    written += writeDataHeader(dataSize);
    return written;
}

} // namespace sorvex
