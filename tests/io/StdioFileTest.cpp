/*
 * Runs StdioFile against real files, each in a fresh temporary directory, and checks opening
 * modes, read counts, positions and the values it throws. An unknown mode is thrown as an int and
 * the other failures as a std::string, so thrownMessage turns a failing call into text that a test
 * can compare. Where the message holds a handle, whose value cannot be known beforehand,
 * namesHandle checks the text around it and only the shape of the handle. The tests that need a
 * FIFO or a device that is always full are skipped on systems without one.
 */
#include "io/StdioFile.h"

#include "support/Fixtures.h"
#include "support/Skip.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace sorvex {
namespace {

using test::Bytes;
using test::TempDir;

// prefix, the handle as messages show it (upper-case hex, two digits per
// pointer byte), then suffix.
::testing::AssertionResult namesHandle(const std::string& message, const std::string& prefix,
                                       const std::string& suffix = "")
{
    const std::size_t digits = 2 * sizeof(void*);
    // The size is compared first because compare and substr throw std::out_of_range for a start
    // past the end; a message that is too short stops here. With 8-byte pointers the handle takes
    // 16 digits.
    const bool shaped =
        message.size() == prefix.size() + digits + suffix.size() &&
        message.compare(0, prefix.size(), prefix) == 0 &&
        message.compare(prefix.size() + digits, suffix.size(), suffix) == 0 &&
        message.substr(prefix.size(), digits).find_first_not_of("0123456789ABCDEF") ==
            std::string::npos;
    if (shaped) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "message: " << message;
}

std::string thrownMessage(const std::function<void()>& action)
{
    // Only a std::string is caught: an exception of another type goes on to the test framework and
    // fails the test. The text returned when nothing was thrown matches no expected message.
    try {
        action();
    } catch (const std::string& message) {
        return message;
    }
    return "(nothing thrown)";
}

TEST(StdioFile, UnknownModeThrowsZeroAndTouchesNothing)
{
    TempDir dir;
    const std::string name = dir.file("never");
    for (const int mode : {3, -1}) {
        SCOPED_TRACE(mode);
        try {
            StdioFile file(name, mode);
            FAIL() << "constructed";
        } catch (int thrown) {
            EXPECT_EQ(0, thrown);
        }
        // The mode has to be refused before the file is opened, or an empty file would be left
        // behind.
        EXPECT_FALSE(test::fileExists(name));
    }
}

TEST(StdioFile, MissingFileForReadingThrowsOpenMessage)
{
    TempDir dir;
    const std::string name = dir.file("missing.ac3");
    EXPECT_EQ("Can't open stdio file \"" + name + "\" in mode \"rb\"",
              thrownMessage([&] { StdioFile file(name, StdioFile::ModeRead); }));
}

TEST(StdioFile, WritingModesCreateOrEmptyTheFile)
{
    for (const int mode : {StdioFile::ModeWrite, StdioFile::ModeReadWrite}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const std::string created = dir.file("created");
        const std::string existing = dir.file("existing");
        test::writeFile(existing, Bytes(100, 1));
        {
            // The inner block closes both files before their contents are read back. The existing
            // file starts with 100 bytes, so a mode that kept them would show.
            StdioFile a(created, mode);
            StdioFile b(existing, mode);
        }
        EXPECT_TRUE(test::readFile(created).empty());
        EXPECT_TRUE(test::readFile(existing).empty());
    }
}

TEST(StdioFile, ReadsReportShortCountsAtTheEnd)
{
    TempDir dir;
    const std::string name = dir.file("ten");
    test::writeFile(name, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    StdioFile file(name, StdioFile::ModeRead);
    std::uint8_t buffer[8] = {};
    // Ten bytes read eight at a time give 8, 2 and then 0: the end is a count, not an exception.
    // The second read puts 8 and 9 at the front of the buffer, hence the 9 at index 1.
    EXPECT_EQ(8u, file.read(buffer, 8));
    EXPECT_EQ(7, buffer[7]);
    EXPECT_EQ(2u, file.read(buffer, 8));
    EXPECT_EQ(9, buffer[1]);
    EXPECT_EQ(0u, file.read(buffer, 8));
}

TEST(StdioFile, TellFollowsWritesAndSeeks)
{
    TempDir dir;
    StdioFile file(dir.file("out"), StdioFile::ModeReadWrite);
    EXPECT_EQ(0, file.tell());
    const Bytes bytes(300, 0xAB);
    EXPECT_EQ(300u, file.write(bytes.data(), 300));
    EXPECT_EQ(300, file.tell());
    file.seek(0, SeekOrigin::End);
    EXPECT_EQ(300, file.tell());
    file.seek(-100, SeekOrigin::Current);
    EXPECT_EQ(200, file.tell());
    file.seek(10, SeekOrigin::Start);
    EXPECT_EQ(10, file.tell());
}

TEST(StdioFile, FailedSeekShowsLow32BitsOfTheOffset)
{
    TempDir dir;
    StdioFile file(dir.file("out"), StdioFile::ModeReadWrite);
    const std::string message = thrownMessage([&] { file.seek(-5, SeekOrigin::Start); });
    // The offset appears as unsigned 32 bits: -5 becomes 4294967296 - 5 = 4294967291.
    EXPECT_TRUE(namesHandle(message, "Failed to seek file ", " to offset 4294967291 in mode 0"));
}

TEST(StdioFile, SeeksPast4GiBAreNotNarrowed)
{
    TempDir dir;
    StdioFile file(dir.file("sparse"), StdioFile::ModeReadWrite);
    // 4294967303, which would turn into 7 if it were cut to 32 bits on the way. Nothing is written
    // there, so the test needs no 4 GiB of disk.
    const std::int64_t far = (std::int64_t{1} << 32) + 7;
    file.seek(far, SeekOrigin::Start);
    EXPECT_EQ(far, file.tell());
}

TEST(StdioFile, FailedTellNamesTheHandle)
{
    // A pipe has no position.
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    SKIP_UNLESS(test::makeFifo(fifo), "this system has no FIFOs");
    std::FILE* keepOpen =
        std::fopen(fifo.c_str(), "r+"); // so that opening for reading does not block
    ASSERT_NE(nullptr, keepOpen);
    StdioFile file(fifo, StdioFile::ModeRead);
    const std::string message = thrownMessage([&] { file.tell(); });
    EXPECT_TRUE(namesHandle(message, "Can't tell the current file pointer position for "));
    std::fclose(keepOpen);
}

TEST(StdioFile, FailedCloseThrowsOnceAndForgetsTheStream)
{
    SKIP_UNLESS(!test::fullDevice().empty(), "this system has no device that is always full");
    StdioFile file(test::fullDevice(), StdioFile::ModeWrite);
    const Bytes bytes(10, 1);
    EXPECT_EQ(10u, file.write(bytes.data(), 10)); // buffered; the loss shows at close
    const std::string message = thrownMessage([&] { file.close(); });
    EXPECT_TRUE(namesHandle(message, "Can't close file "));
    // fclose ends the stream even when it reports a failure, so the stream must not be closed
    // again, neither by a second close() nor by the destructor.
    EXPECT_NO_THROW(file.close());
}

TEST(StdioFile, DestructionThroughByteStreamClosesTheFile)
{
    TempDir dir;
    const std::string name = dir.file("out");
    {
        // No close() is called: the three bytes can only be relied on to be in the file if
        // deleting through the base pointer runs StdioFile's destructor.
        std::unique_ptr<ByteStream> stream =
            std::make_unique<StdioFile>(name, StdioFile::ModeWrite);
        const Bytes bytes = {1, 2, 3};
        stream->write(bytes.data(), 3);
    }
    EXPECT_BYTES_EQ((Bytes{1, 2, 3}), test::readFile(name));
}

} // namespace
} // namespace sorvex
