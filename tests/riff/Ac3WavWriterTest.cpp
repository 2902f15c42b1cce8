/*
 * Drives Ac3WavWriter against real files and compares what lands on disk with literal bytes or
 * with headers laid out by the support code. Each file is made in a TempDir of its own, opened
 * through the writer, given headers and sometimes data, then closed before it is read back, so
 * that nothing the writer still holds is missed. Most offsets in the checks follow from the
 * 80-byte RIFF layout: the format chunk's body starts at 20, the sample count at 68 and the data
 * chunk at 72. The later tests turn to the choice between RIFF and RF64 and to moving data that is
 * already written.
 */
#include "riff/Ac3WavWriter.h"

#include "support/ExpectedWav.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

using test::Bytes;
using test::TempDir;

// Sub-format and samples per frame keep the values a new StreamInfo has. The expected headers
// below hold the AC-3 sub-format and 1536 samples, so they check those defaults as well.
Ac3WavWriter::StreamInfo stereo48k()
{
    Ac3WavWriter::StreamInfo stream;
    stream.channels = 2;
    stream.channelMask = 0x3;
    stream.sampleRate = 48000;
    return stream;
}

// The 80 bytes of RIFF and the 116 of RF64, each for totals of its own: a
// stereo stream at 48 kHz of 1792-byte frames.
TEST(Ac3WavWriter, WritesTheHeadersOfEitherLayout)
{
    // The totals are the data size, then the sample count. The RIFF row stands for 100 frames: 100
    // x 1792 = 179200 bytes and 100 x 1536 = 153600 samples.
    struct Case {
        const char* what;
        WavLayout layout;
        Ac3WavWriter::Totals totals;
        Bytes expected;
    };
    const Case cases[] = {
        {"RIFF",
         WavLayout::Riff,
         {179200, 153600},
         {
             'R',  'I',  'F',  'F',  0x48, 0xBC, 0x02, 0x00, 'W', 'A', 'V', 'E', // 179200 + 72
             'f',  'm',  't',  ' ',  0x28, 0x00, 0x00, 0x00,                     // 40
             0xFE, 0xFF,                                                         // extensible
             0x02, 0x00,                                                         // channels
             0x80, 0xBB, 0x00, 0x00,                                             // 48000 Hz
             0xC0, 0xDA, 0x00, 0x00,                                             // 56000 bytes/s
             0x00, 0x07,                                                         // block align 1792
             0x00, 0x00,                                                         // bits per sample
             0x16, 0x00,                                                         // extension 22
             0x00, 0x06,                                     // 1536 samples/block
             0x03, 0x00, 0x00, 0x00,                         // FL FR
             0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, // AC-3 sub-format
             0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA, 'f', 'a', 'c', 't',
             0x04, 0x00, 0x00, 0x00, 0x00, 0x58, 0x02, 0x00, // 153600
             'd',  'a',  't',  'a',  0x00, 0xBC, 0x02, 0x00, // 179200
         }},
        // 5 GiB of data, 2^32 + 512 samples.
        {"RF64",
         WavLayout::Rf64,
         {0x140000000, 0x100000200},
         {
             'R',  'F',  '6',  '4',  0xFF, 0xFF, 0xFF, 0xFF, 'W',  'A',  'V',  'E',
             'd',  's',  '6',  '4',  0x1C, 0x00, 0x00, 0x00,                         // 28
             0x6C, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00,                         // 5 GiB + 108
             0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00,                         // 5 GiB
             0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                         // 2^32 + 512
             0x00, 0x00, 0x00, 0x00,                                                 // no table
             'f',  'm',  't',  ' ',  0x28, 0x00, 0x00, 0x00,                         // 40
             0xFE, 0xFF, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0xC0, 0xDA, 0x00, 0x00, // 48000, 56000
             0x00, 0x07, 0x00, 0x00, 0x16, 0x00, 0x00, 0x06, 0x03, 0x00, 0x00, 0x00,
             0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, // AC-3 sub-format
             0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA, 'f',  'a',  'c',  't',
             0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, // in ds64
             'd',  'a',  't',  'a',  0xFF, 0xFF, 0xFF, 0xFF, // in ds64
         }},
    };
    // A failed ASSERT returns from the whole test, so the rows after it do not run; a failed
    // EXPECT lets them go on. The trace names the row in either message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir.file("out.wav");
        Ac3WavWriter writer(name);
        ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
        writer.setStreamInfo(stereo48k());
        // StreamInfo is not given these two here, so they go straight into the format chunk. They
        // agree with each other: 1792 bytes for every 1536 samples at 48000 Hz make 1792 x 48000 /
        // 1536 = 56000 bytes a second.
        writer.formatChunk().blockAlign = 1792;
        writer.formatChunk().averageBytesPerSecond = 56000;
        // The result is the number of header bytes written, 80 for RIFF and 116 for RF64. The file
        // is new and the position is already at its start, so fromStart is not needed.
        EXPECT_EQ(c.expected.size(), writer.writeHeaders(c.layout, c.totals, /*fromStart=*/false));
        writer.close();
        EXPECT_BYTES_EQ(c.expected, test::readFile(name));
    }
}

// Sets every field that stereo48k() leaves alone or gives another value, so that a field the
// writer ignored would show up as a default in the bytes.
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
    writer.writeHeaders(WavLayout::Riff, {0, 0}, /*fromStart=*/false);
    writer.close();
    const Bytes file = test::readFile(name);
    ASSERT_EQ(80u, file.size());
    // Offset 20 holds the format tag, 22 the channels and 24 the rate, low byte first: 32000 is
    // 0x7D00, hence 00 7D 00 00.
    EXPECT_BYTES_EQ((Bytes{0x06, 0x00, 0x00, 0x7D, 0x00, 0x00}),
                    Bytes(file.begin() + 22, file.begin() + 28)); // 5.1 at 32000 Hz
    // From 38 to 59 stand the samples per block (2 bytes), the channel mask (4) and the sub-format
    // (16), the end of the format chunk. 256 is 0x0100, written 00 01.
    EXPECT_BYTES_EQ((Bytes{0x00, 0x01, 0x3F, 0x00, 0x00, 0x00,    // 256 samples, FL FR FC LFE BL BR
                           0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42, // E-AC-3 sub-format
                           0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}),
                    Bytes(file.begin() + 38, file.begin() + 60));
}

// Neither setStreamInfo nor formatChunk is called, so the headers show what a writer starts out
// with.
TEST(Ac3WavWriter, EmptyStreamHeader)
{
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    EXPECT_EQ(80u, writer.writeHeaders(WavLayout::Riff, {0, 0}, /*fromStart=*/false));
    writer.close();
    const Bytes file = test::readFile(name);
    ASSERT_EQ(80u, file.size());
    // With no data the RIFF size is 72 (0x48), the 80 header bytes less the 8 of "RIFF" and the
    // size field itself.
    EXPECT_BYTES_EQ((Bytes{0x48, 0, 0, 0}), Bytes(file.begin() + 4, file.begin() + 8));
    EXPECT_BYTES_EQ((Bytes{0x28, 0, 0, 0}), Bytes(file.begin() + 16, file.begin() + 20));
    // The samples per block are 0x0600, or 1536, even though no stream information was given.
    EXPECT_BYTES_EQ((Bytes{0, 6}), Bytes(file.begin() + 38, file.begin() + 40));
    EXPECT_BYTES_EQ((Bytes{0, 0, 0, 0}), Bytes(file.begin() + 68, file.begin() + 72));
    EXPECT_BYTES_EQ((Bytes{'d', 'a', 't', 'a', 0, 0, 0, 0}), Bytes(file.begin() + 72, file.end()));
}

TEST(Ac3WavWriter, HeadersFromStartRewriteTheFirstEightyBytes)
{
    TempDir dir;
    const std::string name = dir.file("out.wav");
    Ac3WavWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    // The filler is longer than the headers, and its value differs from the bytes checked below,
    // so what was overwritten can be told from what was left.
    const Bytes filler(100, 0xEE);
    writer.writeData(filler.data(), 100);
    // The headers cover offsets 0 to 79 of the filler, and the totals given here, not the 100
    // bytes already written, decide the sizes: 20 + 72 = 92.
    writer.writeHeaders(WavLayout::Riff, {20, 1536}, /*fromStart=*/true);
    const Bytes next = {0x0B};
    // This byte shows where the position is after a rewrite: it must land at 80, right behind the
    // headers, and not at the old end of the file.
    writer.writeData(next.data(), 1);
    writer.close();
    const Bytes file = test::readFile(name);
    // Still 100 bytes: the rewrite neither lengthens the file nor cuts it off.
    ASSERT_EQ(100u, file.size());
    EXPECT_BYTES_EQ((Bytes{'R', 'I', 'F', 'F', 92, 0, 0, 0}),
                    Bytes(file.begin(), file.begin() + 8));
    // Offset 80 holds the new byte, and 81 is filler that nothing touched.
    EXPECT_BYTES_EQ((Bytes{'d', 'a', 't', 'a', 20, 0, 0, 0, 0x0B, 0xEE}),
                    Bytes(file.begin() + 72, file.begin() + 82));
}

// The 32-bit fields take the totals up to their last value; past it in
// either, the file is RF64. Each row's whole header, as written.
TEST(Ac3WavWriter, Rf64PastTheLast32BitValue)
{
    // The layout is the one layoutFor must choose. In the row of 0xFFFFFFFFFFFFFFB8, adding 72
    // gives 2^64, which is 0 even in 64 bits, so a check that compared the sum with the 32-bit
    // limit would take the largest size for a tiny one.
    struct Case {
        const char* what;
        std::uint64_t dataSize;
        std::uint64_t sampleCount;
        WavLayout layout;
    };
    // The RIFF size is the data size + 72: 4294967223 + 72 is 0xFFFFFFFF.
    const Case cases[] = {
        {"largest data size", 4294967223, 0, WavLayout::Riff},
        {"one data byte more", 4294967224, 0, WavLayout::Rf64},
        {"largest sample count", 0, 4294967295, WavLayout::Riff},
        {"one sample more", 0, 4294967296, WavLayout::Rf64},
        {"both largest", 4294967223, 4294967295, WavLayout::Riff},
        {"data size that a 32-bit RIFF size would wrap", 0xFFFFFFFFFFFFFFB8, 0, WavLayout::Rf64},
        {"largest data size of a file", 0x7FFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, WavLayout::Rf64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ac3WavWriter::Totals totals{c.dataSize, c.sampleCount};
        ASSERT_EQ(c.layout, Ac3WavWriter::layoutFor(totals));
        TempDir dir;
        const std::string name = dir.file("out.wav");
        Ac3WavWriter writer(name);
        ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
        // Only headers are written, so totals of many gigabytes cost no disk space. The file ends
        // where its data would begin.
        writer.writeHeaders(c.layout, totals, /*fromStart=*/false);
        writer.close();
        // Nothing but the totals was set: no channels, no rate.
        const test::WavFields fields{0, 0, 0, 0, 0, c.sampleCount};
        // Only the chosen branch is evaluated, so the data size is narrowed to 32 bits just in the
        // RIFF rows, where it is at most 4294967223 and fits.
        EXPECT_BYTES_EQ(
            c.layout == WavLayout::Riff
                ? test::expectedWavHeader(fields, static_cast<std::uint32_t>(c.dataSize))
                : test::expectedRf64Header(fields, c.dataSize),
            test::readFile(name));
    }
}

// Data written after RIFF's headers moves on to make room for RF64's, every
// byte, across the pieces it moves in (a mebibyte) and within one, and the
// headers written last stand before it. A file that cannot be read back, or
// holds less than the data it is to move, is a failure.
TEST(Ac3WavWriter, DataMovesOnForRf64Headers)
{
    // Nothing to move; 10 bytes, fewer than the 36 they move by; and 2621447 bytes, which make two
    // whole pieces of a mebibyte and a rest of 524295.
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{(5 << 19) + 7}}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const std::string name = dir.file("out.wav");
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i) {
            // i * 7 alone repeats every 256 bytes, and a mebibyte is a multiple of 256, so a piece
            // put in another's place would look right. The term i / 251 breaks that: bytes a
            // mebibyte apart differ by 81 or 82.
            data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        Ac3WavWriter writer(name);
        ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
        ASSERT_EQ(80u, writer.writeHeaders(WavLayout::Riff, {0, 0}, /*fromStart=*/false));
        // The data pointer of an empty vector may be null, so the empty case makes no call at all.
        if (size > 0) {
            writer.writeData(data.data(), static_cast<std::uint32_t>(size));
        }
        // Room has to be made before the longer headers are written: the data starts at 80, and
        // 116 header bytes written over the file as it is would destroy the first 36 bytes of it.
        ASSERT_TRUE(writer.makeRoomForHeaders(WavLayout::Rf64, size));
        ASSERT_EQ(116u, writer.writeHeaders(WavLayout::Rf64, {size, 0x100000200},
                                            /*fromStart=*/true));
        ASSERT_TRUE(writer.close());
        // No stream information was set, so every field is 0 but the sample count and the 1536
        // samples per block that WavFields starts with.
        Bytes expected = test::expectedRf64Header({0, 0, 0, 0, 0, 0x100000200}, size);
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_BYTES_EQ(expected, test::readFile(name));
    }
    TempDir dir;
    const Bytes data(100, 0x0B);
    Ac3WavWriter shorter(dir.file("shorter.wav"));
    ASSERT_TRUE(shorter.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    shorter.writeHeaders(WavLayout::Riff, {0, 0}, /*fromStart=*/false);
    shorter.writeData(data.data(), 100);
    // The file holds 100 data bytes and the call claims 101, one more than can be read back.
    EXPECT_FALSE(shorter.makeRoomForHeaders(WavLayout::Rf64, 101));
    Ac3WavWriter writeOnly(dir.file("out.wav"));
    ASSERT_TRUE(
        writeOnly.open(FileHandle::OpenWrite | FileHandle::OpenCreate | FileHandle::OpenWriteOnly));
    writeOnly.writeHeaders(WavLayout::Riff, {0, 0}, /*fromStart=*/false);
    writeOnly.writeData(data.data(), 100);
    // The size is right this time. The call fails because the file was opened for writing only,
    // and moving the data means reading it first.
    EXPECT_FALSE(writeOnly.makeRoomForHeaders(WavLayout::Rf64, 100));
}

} // namespace
} // namespace sorvex
