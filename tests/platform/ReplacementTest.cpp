// The output written as a temporary file next to its name: published by a
// rename once complete, discarded otherwise; links followed to the file
// they lead to; temporary names that fit any file system.
#include "platform/Replacement.h"

#include "platform/Streams.h"

#include "support/Fixtures.h"
#include "support/Mount.h"
#include "support/Skip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace sorvex {
namespace {

using test::Bytes;

const Bytes oldContent = test::otherWav("old");
const Bytes newContent = {'n', 'e', 'w', ' ', 'W', 'A', 'V'};

class ReplacementTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }
    std::vector<std::string> entries(const std::string& sub = "") const { return dir.entries(sub); }
    // Opens name's replacement and writes newContent into it, closed; the
    // replacement is still pending.
    platform::Replacement written(const std::string& name) const
    {
        platform::OpenedOutput output = platform::openOutput(name);
        EXPECT_NE(nullptr, output.stream);
        EXPECT_TRUE(output.replacement.pending());
        if (output.stream != nullptr) {
            EXPECT_EQ(newContent.size(),
                      std::fwrite(newContent.data(), 1, newContent.size(), output.stream));
            EXPECT_EQ(0, std::fclose(output.stream));
        }
        return std::move(output.replacement);
    }

    test::TempDir dir;
};

TEST_F(ReplacementTest, TheNameKeepsItsFileUntilPublished)
{
    test::writeFile(file("out.wav"), oldContent);
    platform::Replacement replacement = written(file("out.wav"));
    EXPECT_BYTES_EQ(oldContent, test::readFile(file("out.wav")));
    EXPECT_EQ(platform::Published::Renamed, replacement.publish());
    EXPECT_FALSE(replacement.pending());
    EXPECT_BYTES_EQ(newContent, test::readFile(file("out.wav")));
    EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries());
}

TEST_F(ReplacementTest, DiscardedOrDroppedTheOldFileStays)
{
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "discarded");
        test::writeFile(file("out.wav"), oldContent);
        {
            platform::Replacement replacement = written(file("out.wav"));
            if (!dropped) {
                EXPECT_TRUE(replacement.discard());
                EXPECT_FALSE(replacement.pending());
            }
        }
        EXPECT_BYTES_EQ(oldContent, test::readFile(file("out.wav")));
        EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries());
    }
}

// Where no unnamed file can be made (a FUSE mount), the temporary file has a
// name while it is written, and is removed all the same.
TEST_F(ReplacementTest, NamedTemporaryFiles)
{
    std::filesystem::create_directory(file("source"));
    std::filesystem::create_directory(file("named"));
    const test::Mount fuse({"bindfs", file("source"), file("named")}, file("named"));
    SKIP_UNLESS_INSTALLED(fuse.mounted(), "a FUSE mount through bindfs needs root and bindfs");
    const std::string name = file("named/out.wav");
    for (const char* end : {"discarded", "dropped", "published"}) {
        SCOPED_TRACE(end);
        test::writeFile(name, oldContent);
        {
            platform::Replacement replacement = written(name);
            const std::string temporary = replacement.temporaryName();
            ASSERT_EQ(file("named/"), temporary.substr(0, file("named/").size()));
            EXPECT_BYTES_EQ(newContent, test::readFile(temporary));
            if (std::string(end) == "discarded") {
                EXPECT_TRUE(replacement.discard());
            } else if (std::string(end) == "published") {
                EXPECT_EQ(platform::Published::Renamed, replacement.publish());
            }
        }
        EXPECT_BYTES_EQ(std::string(end) == "published" ? newContent : oldContent,
                        test::readFile(name));
        EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries("named"));
    }
}

// A publish refused (a directory took the name meanwhile) removes the
// temporary file and leaves what took the name.
TEST_F(ReplacementTest, RefusedPublishLeavesNothing)
{
    platform::Replacement replacement = written(file("out.wav"));
    std::filesystem::create_directory(file("out.wav"));
    test::writeFile(file("out.wav/inside"), oldContent);
    EXPECT_EQ(platform::Published::Refused, replacement.publish());
    EXPECT_EQ(platform::OutputRefused::NotAWavFile, replacement.refusal());
    EXPECT_FALSE(replacement.pending());
    EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries());
    EXPECT_EQ((std::vector<std::string>{"inside"}), entries("out.wav"));
}

// A symbolic link stays: the file it leads to is replaced, in its own
// directory, a relative target counted from the link's.
TEST_F(ReplacementTest, ALinkLeadsToTheFileReplaced)
{
    const std::string far = "sub/" + std::string(200, 'x') + "/" + std::string(200, 'y');
    std::filesystem::create_directories(file(far));
    const std::string target = far + "/target.wav";
    test::writeFile(file(target), oldContent);
    std::filesystem::create_symlink(target, file("out.wav"));
    EXPECT_EQ(platform::Published::Renamed, written(file("out.wav")).publish());
    EXPECT_TRUE(std::filesystem::is_symlink(file("out.wav")));
    EXPECT_EQ(target, std::filesystem::read_symlink(file("out.wav")).string());
    EXPECT_BYTES_EQ(newContent, test::readFile(file(target)));
    EXPECT_EQ((std::vector<std::string>{"target.wav"}), entries(far));
}

// The links of /proc tell no length of their target, which is longer here
// than a first guess of it.
// A name through /proc leads to a file already open, whatever the name of
// its directory (here 250 characters long): it is written directly, through
// the program's own descriptor, and cut where the writing ends.
TEST_F(ReplacementTest, ANameOfAnOpenFileIsWrittenDirectly)
{
    const std::string far(250, 'd');
    std::filesystem::create_directory(file(far));
    test::writeFile(file(far + "/target.wav"), test::concat({oldContent, oldContent, oldContent}));
    const int fd = open(file(far + "/target.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_LE(0, fd);
    for (const std::string& name :
         {"/proc/self/fd/" + std::to_string(fd), "/dev/fd/" + std::to_string(fd)}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(0, lseek(fd, 0, SEEK_SET));
        platform::OpenedOutput output = platform::openOutput(name);
        ASSERT_NE(nullptr, output.stream);
        EXPECT_FALSE(output.replacement.pending());
        EXPECT_TRUE(output.cutAtEnd);
        EXPECT_EQ(newContent.size(),
                  std::fwrite(newContent.data(), 1, newContent.size(), output.stream));
        EXPECT_EQ(0, std::fflush(output.stream));
        EXPECT_TRUE(platform::truncateHere(platform::nativeFileOf(output.stream)));
        EXPECT_EQ(0, std::fclose(output.stream));
        EXPECT_BYTES_EQ(newContent, test::readFile(file(far + "/target.wav")));
        EXPECT_EQ((std::vector<std::string>{"target.wav"}), entries(far));
    }
    close(fd);
}

TEST_F(ReplacementTest, DevicesAreWrittenDirectly)
{
    platform::OpenedOutput output = platform::openOutput("/dev/null");
    ASSERT_NE(nullptr, output.stream);
    EXPECT_FALSE(output.replacement.pending());
    EXPECT_EQ(0, std::fclose(output.stream));
}

// "." and the name, cut to 200 bytes between whole UTF-8 characters, then
// ".sorvex-" and six letters or digits.
TEST(TemporaryName, FitsAnyFileSystem)
{
    const std::string e = "\xC3\xA9"; // two bytes
    struct Case {
        const char* what;
        std::string base;
        std::string kept;
    };
    const Case cases[] = {
        {"a short name", "out.wav", "out.wav"},
        {"200 bytes", std::string(200, 'a'), std::string(200, 'a')},
        {"a long name", std::string(250, 'a'), std::string(200, 'a')},
        {"a character across byte 200", std::string(199, 'a') + e + "bb", std::string(199, 'a')},
        {"a character that ends at byte 200", std::string(198, 'a') + e + "bb",
         std::string(198, 'a') + e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = platform::temporaryNameFor(c.base);
        const std::string prefix = "." + c.kept + ".sorvex-";
        ASSERT_EQ(prefix.size() + 6, name.size());
        EXPECT_EQ(prefix, name.substr(0, prefix.size()));
        EXPECT_EQ(std::string::npos,
                  name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", prefix.size()));
    }
    EXPECT_NE(platform::temporaryNameFor("out.wav"), platform::temporaryNameFor("out.wav"));
}

} // namespace
} // namespace sorvex
