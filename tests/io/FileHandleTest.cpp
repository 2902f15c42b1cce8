/*
 * Exercises FileHandle against real files in temporary directories, checking what open, write,
 * seek and close report and what ends up on disk. A table of flag combinations drives one
 * parameterized test, which infers the mode from how the opened stream behaves rather than asking
 * for it. The other tests cover the edges: a handle never opened, an open that fails or throws, a
 * repeated close, and a close that cannot flush.
 */
#include "io/FileHandle.h"

#include "io/ByteStream.h"

#include "support/Fixtures.h"
#include "support/Skip.h"
#include "support/System.h"

#include <gtest/gtest.h>

namespace sorvex {
namespace {

using test::Bytes;
using test::TempDir;

TEST(FileHandle, NewHandleIsClosedAndNameless)
{
    FileHandle handle;
    EXPECT_EQ("", handle.name());
    EXPECT_TRUE(handle.close());
}

TEST(FileHandle, OpenFailureLeavesTheHandleClosed)
{
    TempDir dir;
    FileHandle handle;
    // The directory "missing" is never made, so even the create flag cannot produce the file.
    EXPECT_EQ(nullptr, handle.open(dir.file("missing/out.wav"),
                                   FileHandle::OpenWrite | FileHandle::OpenCreate));
    EXPECT_EQ("", handle.name());
    EXPECT_TRUE(handle.close());
}

// Which flags give which stdio mode, seen from what the opened file allows.
struct FlagCase {
    // Also the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    int flags;
    bool empties; // "wb" and "wb+" empty an existing file
    bool readable;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FlagCase& c, std::ostream* out)
{
    *out << c.name;
}

class FileHandleModes : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FileHandleModes, FlagsSelectTheMode)
{
    const FlagCase& c = GetParam();
    TempDir dir;
    const std::string name = dir.file("f");
    test::writeFile(name, {1, 2, 3, 4});
    FileHandle handle;
    ByteStream* stream = handle.open(name, c.flags);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(name, handle.name());
    stream->seek(0, SeekOrigin::End);
    // The end position is the file's size: ReadRb still finds the 4 bytes written above, while
    // WriteWbPlus finds 0.
    EXPECT_EQ(c.empties ? 0 : 4, stream->tell());
    stream->seek(0, SeekOrigin::Start);
    const Bytes probe = {9};
    std::uint8_t byte = 0;
    // An emptied file would give 0 bytes in any mode, so one byte is put in first; then a read of
    // 0 can only mean the mode forbids reading.
    if (c.empties) {
        EXPECT_EQ(1u, handle.write(probe.data(), 1));
        stream->seek(0, SeekOrigin::Start);
    }
    EXPECT_EQ(c.readable ? 1u : 0u, stream->read(&byte, 1));
    handle.close();
    // Closing keeps the name, unlike a failed open, which leaves it empty.
    EXPECT_EQ(name, handle.name());
}

constexpr int Read = FileHandle::OpenRead;
constexpr int Write = FileHandle::OpenWrite;
constexpr int Create = FileHandle::OpenCreate;
constexpr int WriteOnly = FileHandle::OpenWriteOnly;

// Without OpenRead or OpenWrite the flags are a mode number themselves: 0 is
// "rb", 1 is "wb".
INSTANTIATE_TEST_SUITE_P(
    , FileHandleModes,
    ::testing::Values(FlagCase{"ModeNumber0Rb", 0, false, true},
                      FlagCase{"ModeNumber1Wb", 1, true, false},
                      FlagCase{"ReadRb", Read, false, true},
                      FlagCase{"ReadWriteOnlyRb", Read | WriteOnly, false, true},
                      FlagCase{"WriteWbPlus", Write, true, true},
                      FlagCase{"ReadWriteWbPlus", Read | Write, true, true},
                      FlagCase{"WriterWbPlus", Write | Create, true, true},
                      FlagCase{"WriteOnlyWb", Write | WriteOnly, true, false},
                      FlagCase{"ReadWriteOnlyWriteWb", Read | Write | WriteOnly, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileHandle, FlagsWithoutReadOrWriteAreRefused)
{
    TempDir dir;
    for (const int flags : {Create, WriteOnly, Create | WriteOnly}) {
        SCOPED_TRACE(flags);
        FileHandle handle;
        // The thrown value itself is checked, which EXPECT_THROW would not do.
        try {
            handle.open(dir.file("f"), flags);
            FAIL() << "opened";
        } catch (int thrown) {
            EXPECT_EQ(0, thrown);
        }
        EXPECT_EQ("", handle.name());
        EXPECT_FALSE(test::fileExists(dir.file("f")));
    }
}

TEST(FileHandle, SeekToZeroOverwritesFromTheStart)
{
    TempDir dir;
    const std::string name = dir.file("f");
    FileHandle handle;
    ASSERT_NE(nullptr, handle.open(name, FileHandle::OpenWrite | FileHandle::OpenCreate));
    const Bytes first = {1, 2, 3, 4, 5};
    const Bytes second = {9, 9};
    handle.write(first.data(), 5);
    handle.seek(0);
    handle.write(second.data(), 2);
    // Closing flushes buffered bytes, so it must come before the file is read back.
    handle.close();
    handle.close();
    EXPECT_BYTES_EQ((Bytes{9, 9, 3, 4, 5}), test::readFile(name));
}

TEST(FileHandle, FailedCloseReleasesTheStream)
{
    FileHandle handle;
    SKIP_UNLESS(!test::fullDevice().empty(), "this system has no device that is always full");
    ASSERT_NE(nullptr,
              handle.open(test::fullDevice(), FileHandle::OpenWrite | FileHandle::OpenWriteOnly));
    const Bytes bytes(10, 1);
    // Ten bytes may just sit in the stream's buffer, so the result is not checked here; the full
    // device shows at close.
    handle.write(bytes.data(), 10);
    EXPECT_FALSE(handle.close());
    EXPECT_TRUE(handle.close()); // nothing left to close
}

} // namespace
} // namespace sorvex
