/*
 * Builds the headers of the WAV files that tests expect, field by field. Both layouts share one
 * format chunk and differ in what surrounds it: RIFF has its sizes in 32-bit fields, RF64 fills
 * those with 0xFFFFFFFF and puts the real values in ds64.
 */
#include "support/ExpectedWav.h"

namespace sorvex::test {

namespace {

// "fmt " and its 40 bytes.
void appendFormatChunk(Bytes& out, const WavFields& f)
{
    appendText(out, "fmt ");
    // 16 bytes up to the bits per sample, 2 for the extension's length and 22 of extension:
    // samples per block (2), channel mask (4) and sub-format (16).
    appendLe32(out, 40);
    appendLe16(out, 0xFFFE);
    appendLe16(out, f.channels);
    appendLe32(out, f.sampleRate);
    appendLe32(out, f.averageBytesPerSecond);
    appendLe16(out, f.blockAlign);
    appendLe16(out, 0);
    appendLe16(out, 22);
    appendLe16(out, f.samplesPerBlock);
    appendLe32(out, f.channelMask);
    // {E06D802C-DB46-11CF-B4D1-00805F6CBBEA}
    const Bytes ac3Guid = {0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                           0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
    // {A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}
    const Bytes eac3Guid = {0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42,
                            0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD};
    const Bytes& guid = f.eac3 ? eac3Guid : ac3Guid;
    out.insert(out.end(), guid.begin(), guid.end());
}

} // namespace

Bytes expectedWavHeader(const WavFields& f, std::uint32_t dataSize)
{
    Bytes out;
    appendText(out, "RIFF");
    // The header's 80 bytes less the first 8, plus the data. The sum is 32 bits wide and holds for
    // data sizes up to 4294967223.
    appendLe32(out, dataSize + 72);
    appendText(out, "WAVE");
    appendFormatChunk(out, f);
    appendText(out, "fact");
    appendLe32(out, 4);
    appendLe32(out, static_cast<std::uint32_t>(f.samples));
    appendText(out, "data");
    appendLe32(out, dataSize);
    return out;
}

Bytes expectedRf64Header(const WavFields& f, std::uint64_t dataSize)
{
    Bytes out;
    appendText(out, "RF64");
    appendLe32(out, 0xFFFFFFFF);
    appendText(out, "WAVE");
    appendText(out, "ds64");
    appendLe32(out, 28);
    appendLe64(out, dataSize + 108); // the file's size less 8
    appendLe64(out, dataSize);
    appendLe64(out, f.samples);
    appendLe32(out, 0); // no table
    appendFormatChunk(out, f);
    appendText(out, "fact");
    appendLe32(out, 4);
    appendLe32(out, 0xFFFFFFFF);
    appendText(out, "data");
    appendLe32(out, 0xFFFFFFFF);
    return out;
}

WavFields stereo448(std::uint32_t frames)
{
    // The frame count is widened first, so the product is taken in 64 bits; 100 frames give 153600
    // samples.
    return {2, 48000, 56000, 1792, 0x3, std::uint64_t{frames} * 1536};
}

Bytes expectedWav(const WavFields& fields, const Bytes& data)
{
    Bytes out = expectedWavHeader(fields, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace sorvex::test
