/*
 * Writes the headers of a WAVE file around an AC-3 or E-AC-3 stream, whose bytes are appended
 * separately. setStreamInfo fills the format chunk that writeHeaders later writes, so it comes
 * first. layoutFor picks the layout from the totals; when that needs more room than the Riff
 * headers already written, makeRoomForHeaders shifts the data before writeHeaders runs again from
 * the start.
 */
#include "riff/Ac3WavWriter.h"

#include <limits>

namespace sorvex {

static_assert(Ac3WavWriter::headerSize(WavLayout::Riff) == 80 &&
                  Ac3WavWriter::headerSize(WavLayout::Rf64) == 116,
              "the WAV-AC3 header is 80 bytes, 116 as RF64");

namespace {

// What the RIFF size counts: every byte after its own field.
constexpr std::uint64_t riffSizeOf(WavLayout layout, std::uint64_t dataSize)
{
    return Ac3WavWriter::headerSize(layout) - 8 + dataSize;
}

} // namespace

WavLayout Ac3WavWriter::layoutFor(const Totals& totals)
{
    // Subtracting the 72 header bytes from the limit keeps the test free of overflow for a huge
    // dataSize: 4294967223 bytes still fit Riff, one more needs Rf64.
    constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
    return totals.dataSize <= max32 - riffSizeOf(WavLayout::Riff, 0) && totals.sampleCount <= max32
               ? WavLayout::Riff
               : WavLayout::Rf64;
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

std::uint32_t Ac3WavWriter::writeHeaders(WavLayout layout, const Totals& totals, bool fromStart)
{
    format.bitsPerSample = 0;
    format.formatTag = format.formatTagValue();
    format.extensionSize = format.extensionSizeValue();
    const bool inDs64 = layout == WavLayout::Rf64;
    std::uint32_t written = writeRiffForm(
        layout, {riffSizeOf(layout, totals.dataSize), totals.dataSize, totals.sampleCount},
        fromStart);
    written += format.write(file);
    // The narrowing casts lose nothing as long as layout came from layoutFor for these same
    // totals.
    written += writeFact(inDs64 ? SizeInDs64 : static_cast<std::uint32_t>(totals.sampleCount));
    written += writeDataHeader(inDs64 ? SizeInDs64 : static_cast<std::uint32_t>(totals.dataSize));
    return written;
}

bool Ac3WavWriter::makeRoomForHeaders(WavLayout layout, std::uint64_t dataSize)
{
    // The null device holds no data to move.
    return file.keepsNothing() || moveOn(headerSize(WavLayout::Riff), dataSize, headerSize(layout));
}

} // namespace sorvex
