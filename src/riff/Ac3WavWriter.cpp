#include "riff/Ac3WavWriter.h"

namespace sorvex {

static_assert(Ac3WavWriter::RiffSizeOverhead == 72 && Ac3WavWriter::HeaderSize == 80,
              "the WAV-AC3 header is 80 bytes");

Ac3WavWriter::Ac3WavWriter(const std::string& name) : WavWriter(name) {}

WaveFormatChunk& Ac3WavWriter::formatChunk()
{
    return format;
}

void Ac3WavWriter::setStreamInfo(const Ac3FrameHeader& reference)
{
    format.channels = reference.channelCount();
    format.samplesPerSecond = reference.sampleRate;
    format.setChannelMask(reference.acmod);
    if (reference.lfeOn && format.channels != 0) {
        ++format.channels;
        format.channelMask |= Speaker::LowFrequency;
    }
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
