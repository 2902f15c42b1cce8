/*
 * Checks the two layers beneath a WAV header: a chunk header that writes its id with or without a
 * size, and a writer that puts a RIFF header and data into a file. The byte tests close the file
 * before reading it back; the others look at what open and close return, including when the file
 * was never opened or its bytes could not be stored.
 */
#include "riff/RiffWriter.h"

#include "riff/RiffChunkHeader.h"
#include "support/Fixtures.h"
#include "support/Skip.h"
#include "support/System.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

using test::Bytes;
using test::TempDir;

// The size 99 given to the header without a size must not appear in the file: it writes 4 bytes,
// not 8. The sized header is written twice to show that the size is taken at each write, so it may
// be changed in between.
TEST(RiffChunkHeader, WritesIdAndLittleEndianSize)
{
    TempDir dir;
    const std::string name = dir.file("out");
    {
        // No close is called; the handle leaves this block before the file is read back, and the
        // comparison relies on that.
        FileHandle file;
        ASSERT_NE(nullptr, file.open(name, FileHandle::OpenWrite | FileHandle::OpenCreate));
        RiffChunkHeader bare(FourCC('W', 'A', 'V', 'E'), /*withSize=*/false);
        bare.size = 99;
        RiffChunkHeader sized(FourCC('f', 'm', 't', ' '), /*withSize=*/true);
        EXPECT_EQ(0u, sized.size);
        sized.size = 40;
        EXPECT_EQ(4u, bare.write(file));
        EXPECT_EQ(8u, sized.write(file));
        sized.size = 0x12345678;
        sized.write(file);
    }
    EXPECT_BYTES_EQ((Bytes{'W',  'A',  'V', 'E', 'f', 'm', 't',  ' ',  0x28, 0x00,
                           0x00, 0x00, 'f', 'm', 't', ' ', 0x78, 0x56, 0x34, 0x12}),
                    test::readFile(name));
}

TEST(RiffWriter, WritesTheRiffHeaderAtThePosition)
{
    TempDir dir;
    const std::string name = dir.file("out");
    RiffWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    // The size goes out as given, not worked out from the three data bytes that follow. Its four
    // bytes all differ, so a wrong byte order cannot pass.
    EXPECT_EQ(8u, writer.writeRiffHeader(0xA1B2C3D4, /*fromStart=*/false));
    const Bytes data = {1, 2, 3};
    EXPECT_EQ(3u, writer.writeData(data.data(), 3));
    writer.close();
    EXPECT_BYTES_EQ((Bytes{'R', 'I', 'F', 'F', 0xD4, 0xC3, 0xB2, 0xA1, 1, 2, 3}),
                    test::readFile(name));
}

TEST(RiffWriter, RiffHeaderFromStartOverwritesTheFirstEightBytes)
{
    TempDir dir;
    const std::string name = dir.file("out");
    RiffWriter writer(name);
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    const Bytes data(12, 0xEE);
    writer.writeData(data.data(), 12);
    // The header covers offsets 0 to 7 and leaves the position at 8, so the next byte lands there
    // and three of the twelve filler bytes remain.
    writer.writeRiffHeader(4, /*fromStart=*/true);
    const Bytes tail = {0x11};
    writer.writeData(tail.data(), 1);
    writer.close();
    EXPECT_BYTES_EQ((Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 0x11, 0xEE, 0xEE, 0xEE}),
                    test::readFile(name));
}

TEST(RiffWriter, OpenFailureAndRepeatedCloseAreHarmless)
{
    TempDir dir;
    RiffWriter never(dir.file("out"));
    EXPECT_TRUE(never.close());
    // Creating a file does not create its missing directories, so this open fails.
    RiffWriter missing(dir.file("no/such/dir/out.wav"));
    EXPECT_FALSE(missing.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    EXPECT_TRUE(missing.close());
    RiffWriter twice(dir.file("out"));
    ASSERT_TRUE(twice.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    EXPECT_TRUE(twice.close());
    EXPECT_TRUE(twice.close());
}

// The eight bytes count as written while they only sit in the buffer; the full device refuses them
// at the flush. A caller therefore learns of the loss from the result of close, not from the
// count.
TEST(RiffWriter, CloseReportsLostBytes)
{
    SKIP_UNLESS(!test::fullDevice().empty(), "this system has no device that is always full");
    RiffWriter writer(test::fullDevice());
    ASSERT_TRUE(writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate));
    EXPECT_EQ(8u, writer.writeRiffHeader(0, /*fromStart=*/false)); // buffered
    EXPECT_FALSE(writer.close());
}

} // namespace
} // namespace sorvex
