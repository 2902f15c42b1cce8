// Which file a name or a stream is, and whether it changed.
#include "platform/FileInfo.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sorvex {
namespace {

using platform::NameKind;
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File openFile(const std::string& name)
{
    return File(std::fopen(name.c_str(), "rb"), &std::fclose);
}

// Every name that leads to a stream's file, by a hard or a symbolic link,
// is that file; other names are not.
TEST(FileInfo, NamesOfAStreamsFile)
{
    test::TempDir dir;
    test::writeFile(dir.file("file"), {1, 2, 3});
    test::writeFile(dir.file("other"), {1, 2, 3});
    ASSERT_EQ(0, link(dir.file("file").c_str(), dir.file("hard").c_str()));
    std::filesystem::create_symlink("file", dir.file("soft"));
    const File stream = openFile(dir.file("file"));
    ASSERT_TRUE(stream);
    const std::optional<platform::FileState> state = platform::stateOf(stream.get());
    ASSERT_TRUE(state);
    EXPECT_EQ(3u, state->size);
    struct Case {
        std::string name;
        NameKind kind;
        bool same;
    };
    const Case cases[] = {
        {dir.file("file"), NameKind::RegularFile, true},
        {dir.file("hard"), NameKind::RegularFile, true},
        {dir.file("soft"), NameKind::RegularFile, true},
        {dir.path() + "/./file", NameKind::RegularFile, true},
        {dir.file("other"), NameKind::RegularFile, false},
        {dir.file("missing"), NameKind::Missing, false},
        {dir.path(), NameKind::OtherFile, false},
        {"/dev/null", NameKind::OtherFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<platform::NameInfo> info = platform::examine(c.name);
        ASSERT_TRUE(info);
        EXPECT_EQ(c.kind, info->kind);
        EXPECT_EQ(c.same, platform::sameFile(*info, *state));
    }
    // A name under a file, which is no directory, cannot be examined.
    EXPECT_FALSE(platform::examine(dir.file("file/x")));
}

// The same file seen through another mount has another volume but its file
// number, size and modification time; any of those three apart, it is
// another file.
TEST(FileInfo, SameFileThroughAnotherMount)
{
    const platform::FileState input{{1, 77}, 4096, 1234567890123};
    struct Case {
        const char* what;
        platform::FileState named;
        bool same;
    };
    const Case cases[] = {
        {"the same identity", {{1, 77}, 9, 1}, true},
        {"another volume, the rest alike", {{2, 77}, 4096, 1234567890123}, true},
        {"another volume and file number", {{2, 78}, 4096, 1234567890123}, false},
        {"another volume and size", {{2, 77}, 4095, 1234567890123}, false},
        {"another volume, a nanosecond apart", {{2, 77}, 4096, 1234567890124}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.same, platform::sameFile({platform::NameKind::RegularFile, c.named}, input));
        EXPECT_FALSE(platform::sameFile({platform::NameKind::Missing, c.named}, input));
    }
}

// Its bytes, not its metadata: a write or a change of size changes the
// state, a change of permissions, links, name or extended attributes does
// not (nor does a read). A rewrite whose modification time is put back is
// not told either: only the time of the last change of metadata would, and
// that time moves with every chmod.
TEST(FileInfo, StateTellsAChange)
{
    struct Case {
        const char* what;
        void (*change)(const std::string& name);
        bool changes;
    };
    const Case cases[] = {
        {"read", [](const std::string& name) { test::readFile(name); }, false},
        {"rewritten in place",
         [](const std::string& name) {
             const int fd = open(name.c_str(), O_WRONLY);
             const std::uint8_t byte = 9;
             EXPECT_EQ(1, pwrite(fd, &byte, 1, 1));
             close(fd);
         },
         true},
        {"permissions changed", [](const std::string& name) { chmod(name.c_str(), 0600); }, false},
        {"linked and renamed",
         [](const std::string& name) {
             EXPECT_EQ(0, link(name.c_str(), (name + ".link").c_str()));
             EXPECT_EQ(0, rename(name.c_str(), (name + ".moved").c_str()));
         },
         false},
        {"grown", [](const std::string& name) { std::filesystem::resize_file(name, 4); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string name = dir.file("file");
        test::writeFile(name, {1, 2, 3});
        const File stream = openFile(name);
        ASSERT_TRUE(stream);
        const std::optional<platform::FileState> before = platform::stateOf(stream.get());
        // File times move by clock ticks, some milliseconds apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change(name);
        const std::optional<platform::FileState> after = platform::stateOf(stream.get());
        ASSERT_TRUE(before && after);
        EXPECT_EQ(c.changes, *before != *after);
        EXPECT_EQ(before->identity, after->identity);
    }
}

TEST(FileInfo, StandardOutputIsKnownByItsFile)
{
    EXPECT_TRUE(platform::isStandardOutput("/dev/stdout"));
    EXPECT_TRUE(platform::isStandardOutput("/proc/self/fd/1"));
    test::TempDir dir;
    test::writeFile(dir.file("file"), {1});
    EXPECT_FALSE(platform::isStandardOutput(dir.file("file")));
    EXPECT_FALSE(platform::isStandardOutput(dir.file("missing")));
}

} // namespace
} // namespace sorvex
