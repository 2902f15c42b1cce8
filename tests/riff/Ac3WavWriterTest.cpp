/*
 * Checks the bytes that Ac3WavWriter puts on disk and the limits of the totals it accepts. Most
 * tests open a writer on a file in a fresh temporary directory, set the format fields, write
 * headers or data, close the writer and only then read the file back, since written bytes may
 * still be buffered before the close. Expected bytes are spelled out by hand or picked out by
 * offset, so the layout is checked without help from the writer's own code. The last test needs no
 * file: it calls the static fitTotals alone.
 */
#include "riff/Ac3WavWriter.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

using test::Bytes;
using test::TempDir;

// The sub-format and the samples per frame are left at their defaults, which the header test then
// sees as AC-3 and 1536.
Ac3WavWriter::StreamInfo stereo48k()
{
    Ac3WavWriter::StreamInfo stream;
    stream.channels = 2;
    stream.channelMask = 0x3;
    stream.sampleRate = 48000;
    return stream;
}

// The totals describe 100 frames: 100 x 1792 = 179200 data bytes and 100 x 1536 = 153600 samples.
// No data follows, so the file holds the header alone and can be compared whole.
TEST(Ac3WavWriter, WritesTheEightyByteHeader)
{
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    writer.setStreamInfo(stereo48k());
    // These two fields are set on the format chunk itself, as the stream info filled in above does
    // not give them. They agree with each other: 48000 / 1536 = 31.25 frames a second, times 1792
    // bytes, is 56000.
    writer.formatChunk().blockAlign = 1792;
    writer.formatChunk().averageBytesPerSecond = 56000;
    EXPECT_EQ(80u, writer.writeHeaders(179200, 153600, /*fromStart=*/false));
    writer.close();
    const Bytes expected = {
        'R',  'I',  'F',  'F',  0x48, 0xBC, 0x02, 0x00, 'W', 'A', 'V', 'E', // 179200 + 72
        'f',  'm',  't',  ' ',  0x28, 0x00, 0x00, 0x00,                     // 40
        0xFE, 0xFF,                                                         // extensible
        0x02, 0x00,                                                         // channels
        0x80, 0xBB, 0x00, 0x00,                                             // 48000 Hz
        0xC0, 0xDA, 0x00, 0x00,                                             // 56000 bytes/s
        0x00, 0x07,                                                         // block align 1792
        0x00, 0x00,                                                         // bits per sample
        0x16, 0x00,                                                         // extension 22
        0x00, 0x06,                                                         // 1536 samples/block
        0x03, 0x00, 0x00, 0x00,                                             // FL FR
        0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,                     // AC-3 sub-format
        0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA, 'f', 'a', 'c', 't',
        0x04, 0x00, 0x00, 0x00, 0x00, 0x58, 0x02, 0x00, // 153600
        'd',  'a',  't',  'a',  0x00, 0xBC, 0x02, 0x00, // 179200
    };
    EXPECT_BYTES_EQ(expected, test::readFile(name));
}

// Each value differs from those of the stereo header, so a field left at its default or not copied
// shows up. Both totals are zero because only the format chunk is looked at.
TEST(Ac3WavWriter, StreamInfoFillsItsFields)
{
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    Ac3WavWriter::StreamInfo stream;
    stream.subFormat = Ac3FormatChunk::Eac3SubFormat;
    stream.samplesPerFrame = 256;
    stream.channels = 6;
    stream.channelMask = 0x3F;
    stream.sampleRate = 32000;
    writer.setStreamInfo(stream);
    writer.writeHeaders(0, 0, /*fromStart=*/false);
    writer.close();
    const Bytes file = test::readFile(name);
    ASSERT_EQ(80u, file.size());
    // The offsets count from the start of the file: 12 bytes of RIFF and WAVE, 8 of the chunk
    // header and 2 of the format tag put the channels at 22 and the sample rate at 24.
    EXPECT_BYTES_EQ((Bytes{0x06, 0x00, 0x00, 0x7D, 0x00, 0x00}),
                    Bytes(file.begin() + 22, file.begin() + 28)); // 5.1 at 32000 Hz
    // Samples per block at 38, channel mask at 40 and the sub-format from 44 to 59, where the
    // format chunk ends.
    EXPECT_BYTES_EQ((Bytes{0x00, 0x01, 0x3F, 0x00, 0x00, 0x00,    // 256 samples, FL FR FC LFE BL BR
                           0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42, // E-AC-3 sub-format
                           0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}),
                    Bytes(file.begin() + 38, file.begin() + 60));
}

// No stream info is set here, so the header rests on the writer's defaults. Even with nothing to
// count, the RIFF size is 72 (0x48), the 80 header bytes less the 8 of the RIFF header itself, and
// the block still holds 1536 samples.
TEST(Ac3WavWriter, EmptyStreamHeader)
{
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    EXPECT_EQ(80u, writer.writeHeaders(0, 0, /*fromStart=*/false));
    writer.close();
    const Bytes file = test::readFile(name);
    ASSERT_EQ(80u, file.size());
    EXPECT_BYTES_EQ((Bytes{0x48, 0, 0, 0}), Bytes(file.begin() + 4, file.begin() + 8));
    EXPECT_BYTES_EQ((Bytes{0x28, 0, 0, 0}), Bytes(file.begin() + 16, file.begin() + 20));
    EXPECT_BYTES_EQ((Bytes{0, 6}), Bytes(file.begin() + 38, file.begin() + 40));
    EXPECT_BYTES_EQ((Bytes{0, 0, 0, 0}), Bytes(file.begin() + 68, file.begin() + 72));
    EXPECT_BYTES_EQ((Bytes{'d', 'a', 't', 'a', 0, 0, 0, 0}), Bytes(file.begin() + 72, file.end()));
}

// The 100 filler bytes stand for 80 bytes of header room and 20 of data, hence the data size 20
// and the RIFF size 20 + 72 = 92. Going back must overwrite in place: the file stays 100 bytes
// long.
TEST(Ac3WavWriter, HeadersFromStartRewriteTheFirstEightyBytes)
{
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    const Bytes filler(100, 0xEE);
    writer.writeData(filler.data(), 100);
    writer.writeHeaders(20, 1536, /*fromStart=*/true);
    const Bytes next = {0x0B};
    // This byte shows where the position is left: right after the header, at offset 80, not back
    // at the end of the file. The 0xEE at 81 is untouched filler.
    writer.writeData(next.data(), 1);
    writer.close();
    const Bytes file = test::readFile(name);
    ASSERT_EQ(100u, file.size());
    EXPECT_BYTES_EQ((Bytes{'R', 'I', 'F', 'F', 92, 0, 0, 0}),
                    Bytes(file.begin(), file.begin() + 8));
    EXPECT_BYTES_EQ((Bytes{'d', 'a', 't', 'a', 20, 0, 0, 0, 0x0B, 0xEE}),
                    Bytes(file.begin() + 72, file.begin() + 82));
}

// Both totals end up in 32-bit fields, so each has its own limit. The last case adds up to exactly
// 2^64, which wraps to 0 in 64 bits; a check made on the sum alone would let it through.
TEST(Ac3WavWriter, TotalsFitUpToTheLast32BitValue)
{
    struct Case {
        const char* what;
        std::uint64_t dataSize;
        std::uint64_t sampleCount;
        bool fits;
    };
    // The RIFF size is the data size + 72: 4294967223 + 72 is 0xFFFFFFFF.
    const Case cases[] = {
        {"largest data size", 4294967223, 0, true},
        {"one data byte more", 4294967224, 0, false},
        {"largest sample count", 0, 4294967295, true},
        {"one sample more", 0, 4294967296, false},
        {"both largest", 4294967223, 4294967295, true},
        {"data size wrapping to a small RIFF size", 0xFFFFFFFFFFFFFFB8, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Ac3WavWriter::Totals> totals =
            Ac3WavWriter::fitTotals(c.dataSize, c.sampleCount);
        // An ASSERT, because the totals are dereferenced below and an empty optional must not be.
        ASSERT_EQ(c.fits, totals.has_value());
        if (c.fits) {
            EXPECT_EQ(c.dataSize, totals->dataSize);
            EXPECT_EQ(c.sampleCount, totals->sampleCount);
        }
    }
}

} // namespace
} // namespace sorvex
