#include "riff/Ac3WavWriter.h"

#include "ac3/CodingMode.h"

#include <limits>

namespace sorvex {

static_assert(Ac3WavWriter::RiffSizeOverhead == 72 && Ac3WavWriter::HeaderSize == 80,
              "the WAV-AC3 header is 80 bytes");

std::optional<Ac3WavWriter::Totals> Ac3WavWriter::fitTotals(std::uint64_t dataSize,
                                                            std::uint64_t sampleCount)
{
    constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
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

void Ac3WavWriter::setStreamInfo(const Ac3FrameHeader& reference)
{
    const bool eac3 = reference.kind == Ac3FrameHeader::Kind::Eac3;
    format.subFormat = eac3 ? Ac3FormatChunk::Eac3SubFormat : Ac3FormatChunk::Ac3SubFormat;
    format.samplesPerBlock = reference.samplesPerFrame;
    const ChannelLayout layout = channelLayout(reference.acmod, reference.lfeOn);
    format.channels = layout.channels;
    format.channelMask = layout.mask;
    format.samplesPerSecond = reference.sampleRate;
}

std::uint32_t Ac3WavWriter::writeHeaders(std::uint32_t dataSize, std::uint32_t sampleCount,
                                         bool fromStart)
{
    format.bitsPerSample = 0;
    format.formatTag = format.formatTagValue();
    format.extensionSize = format.extensionSizeValue();
    const std::uint32_t riffSize = RiffSizeOverhead + dataSize;
    std::uint32_t written = writeRiffForm(riffSize, fromStart);
    written += format.write(file);
    written += writeFact(sampleCount);
    written += writeDataHeader(dataSize);
    return written;
}

} // namespace sorvex
