#pragma once

#include "riff/Ac3FormatChunk.h"
#include "riff/WavWriter.h"

#include <cstdint>
#include <string>

namespace sorvex {

// A WAVE file that carries an AC-3 stream unchanged: extensible format chunk,
// fact chunk, then the data chunk; as RF64 for totals past 32 bits.
class Ac3WavWriter : public WavWriter {
public:
    // Every byte before the data, term by term: "RIFF" or "RF64" and the
    // RIFF size (8); "WAVE" (4); for Rf64 alone, ds64 (8 header, 28 body);
    // the format chunk (8 header, 18 classic fields, 22 extension); fact
    // (8 header, 4 sample count); the data chunk's header (8).
    static constexpr std::uint32_t headerSize(WavLayout layout)
    {
        return 8 + 4 + (layout == WavLayout::Rf64 ? 8 + Ds64Chunk::BodySize : 0) +
               (8 + WaveFormatChunk::ClassicFieldsSize + Ac3FormatChunk::ExtensionFieldsSize) +
               (8 + FactChunk::BodySize) + 8;
    }

    // What the headers describe: the bytes of the data and its samples.
    struct Totals {
        std::uint64_t dataSize;
        std::uint64_t sampleCount;
    };
    // Riff when the RIFF size (the data size and the header but for its
    // first 8 bytes) and the sample count fit 32 bits, else Rf64, whose
    // 64-bit fields hold any total: the data of an input, whose positions
    // are signed 64-bit numbers, stays below 2^63 bytes.
    static WavLayout layoutFor(const Totals& totals);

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
    // All headers of layout, which layoutFor(totals) chose, the data header
    // last; returns the bytes written, which is headerSize(layout) when
    // nothing was lost.
    std::uint32_t writeHeaders(WavLayout layout, const Totals& totals, bool fromStart);
    // Once the headers of the Riff layout and dataSize bytes of data are
    // written: the data moved on to where it starts after the headers of
    // layout, which then fit before it. False when the file could not be
    // read or written.
    bool makeRoomForHeaders(WavLayout layout, std::uint64_t dataSize);

private:
    Ac3FormatChunk format;
};

} // namespace sorvex
