#pragma once

#include "riff/Ac3FormatChunk.h"
#include "riff/WavWriter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvex {

// A WAVE file that carries an AC-3 stream unchanged: extensible format chunk,
// fact chunk, then the data chunk.
class Ac3WavWriter : public WavWriter {
public:
    // What the RIFF size counts besides the data: 4 for "WAVE", 48 for the
    // format chunk (8 header, 18 classic fields, 22 extension), 12 for fact
    // (8 header, 4 sample count) and 8 for the data header.
    static constexpr std::uint32_t RiffSizeOverhead =
        4 + (8 + WaveFormatChunk::ClassicFieldsSize + Ac3FormatChunk::ExtensionFieldsSize) +
        (8 + FactChunk::BodySize) + 8;
    // Every byte before the data: "RIFF" and the RIFF size, then the above.
    static constexpr std::uint32_t HeaderSize = 8 + RiffSizeOverhead;

    // The data size and sample count as the 32-bit header fields hold them.
    struct Totals {
        std::uint32_t dataSize;
        std::uint32_t sampleCount;
    };
    // Empty when either total does not fit: the RIFF size (data size plus
    // RiffSizeOverhead) or the sample count would pass 32 bits.
    static std::optional<Totals> fitTotals(std::uint64_t dataSize, std::uint64_t sampleCount);

    // What the format chunk tells of the stream, in the WAV file's terms.
    struct StreamInfo {
        Ac3FormatChunk::Guid subFormat = Ac3FormatChunk::Ac3SubFormat;
        std::uint16_t samplesPerFrame = Ac3FormatChunk::Ac3SamplesPerFrame;
        std::uint16_t channels = 0;
        std::uint32_t channelMask = 0; // Speaker positions
        std::uint32_t sampleRate = 0;  // Hz
    };

    explicit Ac3WavWriter(const std::string& name);

    WaveFormatChunk& formatChunk() override;
    void setStreamInfo(const StreamInfo& stream);
    // All headers, the data header last; returns the bytes written, which is
    // HeaderSize when nothing was lost.
    std::uint32_t writeHeaders(std::uint32_t dataSize, std::uint32_t sampleCount, bool fromStart);

private:
    Ac3FormatChunk format;
};

} // namespace sorvex
