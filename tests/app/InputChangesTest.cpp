// An input that fails or changes under a run, mostly through the executable: the
// run ends with the read-failure line, never with a WAV file that does not
// match its header, nor with a crash or a write failure.
#include "ac3/Ac3Reader.h"
#include "convert/Conversion.h"
#include "support/ExpectedConsole.h"
#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/HeldFifo.h"
#include "support/Mount.h"
#include "support/RecordingConsole.h"
#include "support/Run.h"
#include "support/Skip.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sorvex {
namespace {

using test::Bytes;

const Bytes frame = test::ac3Frame(test::k48k448, 2, false);
// 2000 frames, 64 junk bytes before each: gathered writes, 3.7 MB, a whole
// number of 512-byte sectors.
constexpr std::uint32_t dirtyFrames = 2000;
const Bytes dirtyUnit = test::concat({test::junk(64), frame});
const test::Report dirtyReport{48000, dirtyFrames * 1792, 448000, dirtyFrames * 1536, dirtyFrames};
// The header, and frames after it: the writing pass is under way, its
// first gathered write (a quarter of a MiB of the input) not yet through.
constexpr std::size_t headerAndFrames = test::RiffHeaderSize + 1;

std::string readFailure(const std::string& input)
{
    return "Impossible to read input file '" + input + "'\r\n";
}

// True when the received bytes begin the bytes expected.
bool isPrefix(const Bytes& received, const Bytes& expected)
{
    return received.size() <= expected.size() &&
           std::equal(received.begin(), received.end(), expected.begin());
}

class InputChanges : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }
    std::vector<std::string> entries() const { return dir.entries(); }

    test::TempDir dir;
};

// Cut short while the writing pass waits on a FIFO: the pieces of the
// gathered write past the new end cannot be read, which is the input's
// failure, not the output's.
TEST_F(InputChanges, DirtyInputCutShortWhileWritingIntoAFifo)
{
    test::writeRepeated(file("in.ac3"), dirtyUnit, dirtyFrames);
    test::HeldFifo fifo(file("fifo"));
    test::Child child(dir.path(), {test::sorvexExecutable(), "in.ac3", "fifo"});
    ASSERT_TRUE(child.readUntil("Writing frames in "));
    ASSERT_TRUE(fifo.waitUntilHolds(headerAndFrames));
    std::filesystem::resize_file(file("in.ac3"), 128 << 10);
    fifo.readToTheEnd();
    const test::RunResult result = child.wait();
    EXPECT_EQ(test::conversion("in.ac3", "fifo", dirtyReport) + readFailure("in.ac3"), result.out);
    EXPECT_EQ(255, result.status);
    const Bytes wav =
        test::expectedWav(test::stereo448(dirtyFrames), test::repeatFrame(frame, dirtyFrames));
    EXPECT_TRUE(isPrefix(fifo.received, wav)) << fifo.received.size() << " bytes";
}

// Its metadata changed while it is converted, its bytes not: a change of
// permissions, an extended attribute, a second link, a new name. Each moves
// the time of its last change, which tells nothing of its bytes: the run
// converts.
TEST_F(InputChanges, MetadataChangedWhileConvertedConverts)
{
    constexpr std::uint32_t frames = 2000;
    const Bytes input = test::repeatFrame(frame, frames);
    const Bytes wav = test::expectedWav(test::stereo448(frames), input);
    struct Case {
        const char* what;
        std::vector<std::string> change; // a command run in the test's directory
    };
    const Case cases[] = {
        {"chmod", {"chmod", "600", "in.ac3"}},
        {"setfattr", {"setfattr", "-n", "user.note", "-v", "kept", "in.ac3"}},
        {"a hard link", {"ln", "in.ac3", "linked.ac3"}},
        {"a rename", {"mv", "in.ac3", "moved.ac3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.change[0] == "setfattr" &&
            !test::unlessInstalled(test::onPath("setfattr"), "setfattr needs attr")) {
            continue;
        }
        test::writeFile(file("in.ac3"), input);
        test::HeldFifo fifo(file("fifo"));
        test::Child child(dir.path(), {test::sorvexExecutable(), "in.ac3", "fifo"});
        ASSERT_TRUE(child.readUntil("Writing frames in "));
        ASSERT_TRUE(fifo.waitUntilHolds(headerAndFrames));
        // File times move by clock ticks, some milliseconds apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(0, test::run(dir.path(), c.change).status);
        fifo.readToTheEnd();
        const test::RunResult result = child.wait();
        EXPECT_EQ(test::conversion("in.ac3", "fifo",
                                   {48000, frames * 1792, 448000, frames * 1536, frames}),
                  result.out);
        EXPECT_EQ(0, result.status);
        EXPECT_BYTES_EQ(wav, fifo.received);
        for (const char* name : {"in.ac3", "linked.ac3", "moved.ac3", "fifo"}) {
            std::filesystem::remove(file(name));
        }
    }
}

// A loop device as the input, written through a second device node: its own
// node's size and times stay, so only the frames the writing pass finds
// tell that the input changed.
TEST_F(InputChanges, DeviceWrittenThroughAnotherNode)
{
    SKIP_UNLESS(test::runningAsRoot(), "loop devices and device nodes need root");
    test::writeRepeated(file("backing"), dirtyUnit, dirtyFrames);
    const test::RunResult attached =
        test::run(dir.path(), {"losetup", "--find", "--show", "backing"});
    SKIP_UNLESS_INSTALLED(attached.status == 0, "no loop device: " << attached.err);
    const std::string device = attached.out.substr(0, attached.out.find('\n'));
    struct Detach {
        std::string device;
        ~Detach() { test::run("/", {"losetup", "--detach", device}); }
    } detach{device};
    struct stat status {};
    ASSERT_EQ(0, stat(device.c_str(), &status));
    ASSERT_EQ(0, mknod(file("alias").c_str(), S_IFBLK | 0600, status.st_rdev));

    test::HeldFifo fifo(file("fifo"));
    test::Child child(dir.path(), {test::sorvexExecutable(), device, "fifo"});
    ASSERT_TRUE(child.readUntil("Writing frames in "));
    ASSERT_TRUE(fifo.waitUntilHolds(headerAndFrames));
    // Zeros over the last MiB: about 560 frames the writing pass does not find.
    const int fd = open(file("alias").c_str(), O_WRONLY);
    ASSERT_LE(0, fd);
    const Bytes zeros(1 << 20, 0);
    const auto end = static_cast<off_t>(dirtyFrames * dirtyUnit.size());
    EXPECT_EQ(static_cast<ssize_t>(zeros.size()),
              pwrite(fd, zeros.data(), zeros.size(), end - static_cast<off_t>(zeros.size())));
    EXPECT_EQ(0, fsync(fd));
    close(fd);
    fifo.readToTheEnd();
    const test::RunResult result = child.wait();
    EXPECT_EQ(test::conversion(device, "fifo", dirtyReport) + readFailure(device), result.out);
    EXPECT_EQ(255, result.status);
}

// source/in.ac3 served as failing/in.ac3, opened as opened says, its reads
// of [start, start + length) failing.
std::vector<std::string> failingFileSystem(const test::TempDir& dir, std::uint64_t start,
                                           std::uint64_t length, const std::string& opened)
{
    std::filesystem::create_directory(dir.file("failing"));
    return {test::fusePython,
            SORVEX_FAILING_FILE_SYSTEM,
            dir.file("source/in.ac3"),
            dir.file("failing"),
            std::to_string(start),
            std::to_string(length),
            opened};
}

// A device error in the middle of the input, read by position or once (a
// file that cannot be positioned): a FUSE file system whose reads of one range
// fail ends the walk with the read-failure line, never with a shorter WAV.
TEST_F(InputChanges, ReadErrorInTheMiddleOfTheInput)
{
    SKIP_UNLESS(test::runningAsRoot() && access("/dev/fuse", R_OK | W_OK) == 0,
                "a FUSE file system needs root and /dev/fuse");
    SKIP_UNLESS_INSTALLED(test::fusePythonReady(),
                          test::fusePython << " has no fusepy (python3-fusepy)");
    std::filesystem::create_directory(file("source"));
    test::writeRepeated(file("source/in.ac3"), frame, 2000);
    for (const char* opened : {"file", "unseekable"}) {
        SCOPED_TRACE(opened);
        // One page in the second MiB.
        const test::Mount failing(failingFileSystem(dir, 1 << 20, 4096, opened), file("failing"));
        ASSERT_TRUE(failing.mounted());
        const test::RunResult result = test::runSorvex(dir.path(), {"failing/in.ac3", "out.wav"});
        EXPECT_EQ(test::converting("failing/in.ac3", "out.wav") +
                      "Reading statistics in failing/in.ac3\r\n" + readFailure("failing/in.ac3"),
                  result.out);
        EXPECT_EQ(255, result.status);
        EXPECT_EQ((std::vector<std::string>{"failing", "source"}), entries());
    }
}

// An input whose reads come back short (FUSE with direct I/O hands over
// what its daemon returns) into an output written directly (a pipe): each
// window is read whole, and the bytes keep their order.
TEST_F(InputChanges, ShortReadsIntoAPipeKeepTheirOrder)
{
    SKIP_UNLESS(test::runningAsRoot() && access("/dev/fuse", R_OK | W_OK) == 0,
                "a FUSE file system needs root and /dev/fuse");
    SKIP_UNLESS_INSTALLED(test::fusePythonReady(),
                          test::fusePython << " has no fusepy (python3-fusepy)");
    std::filesystem::create_directory(file("source"));
    constexpr std::uint32_t frames = 2000; // windows of a mebibyte, and a part of one
    const Bytes stream = test::repeatFrame(frame, frames);
    test::writeFile(file("source/in.ac3"), stream);
    const test::Mount direct(failingFileSystem(dir, 0, 0, "direct-io"), file("failing"));
    ASSERT_TRUE(direct.mounted());
    const test::RunResult result = test::runSorvex(dir.path(), {"failing/in.ac3", "/dev/stdout"});
    EXPECT_EQ(test::conversion("failing/in.ac3", "/dev/stdout",
                               {48000, frames * 1792, 448000, frames * 1536, frames}),
              result.err);
    EXPECT_EQ(0, result.status);
    EXPECT_BYTES_EQ(test::expectedWav(test::stereo448(frames), stream),
                    Bytes(result.out.begin(), result.out.end()));
}

// A directory on tmpfs, whose end cannot be sought and which reads as an
// error, is an input that cannot be read, as anywhere else.
TEST_F(InputChanges, DirectoryOnTmpfsCannotBeRead)
{
    std::filesystem::create_directory(file("small"));
    const test::Mount small(test::tmpfs("64k", file("small")), file("small"));
    SKIP_UNLESS(small.mounted(), "mounting a tmpfs needs root");
    std::filesystem::create_directory(file("small/somedir"));
    const test::RunResult result = test::runSorvex(dir.path(), {"small/somedir", "out.wav"});
    EXPECT_EQ(test::converting("small/somedir", "out.wav") +
                  "Reading statistics in small/somedir\r\n" + readFailure("small/somedir"),
              result.out);
    EXPECT_EQ(255, result.status);
    EXPECT_EQ((std::vector<std::string>{"small"}), entries());
}

// A reader through a small buffer that, at its third read, changes the file
// it reads: cuts it short, or rewrites bytes in place.
class ChangingReader final : public Ac3Reader {
public:
    enum class Change { CutShort, RewrittenInPlace };

    ChangingReader(const std::string& name, Change change)
        : Ac3Reader(name, StdioFile::ModeRead, InputView::MinimumBufferSize), name(name),
          change(change)
    {
    }

    std::uint32_t readAt(std::uint64_t position, void* buffer, std::uint32_t size) override
    {
        if (++reads == 3) {
            const int fd = ::open(name.c_str(), O_WRONLY);
            if (change == Change::CutShort) {
                EXPECT_EQ(0, ftruncate(fd, 50000));
            } else {
                const std::uint8_t byte = 0x5A;
                EXPECT_EQ(1, pwrite(fd, &byte, 1, 100000));
            }
            ::close(fd);
        }
        return Ac3Reader::readAt(position, buffer, size);
    }

private:
    std::string name;
    Change change;
    int reads = 0;
};

// In process, the change made at a read of the program's own: an input
// that changes while it is read fails the run as a failed read, in one pass
// as in two, with no output.
TEST(InputChangedInProcess, FailsTheRunInOnePassAsInTwo)
{
    const Bytes input =
        test::repeatFrame(test::concat({test::junk(64), test::ac3Frame(test::k48k448)}), 200);
    using Passes = ConversionSettings::Passes;
    for (const auto passes : {Passes::Fewest, Passes::Two}) {
        for (const auto change :
             {ChangingReader::Change::CutShort, ChangingReader::Change::RewrittenInPlace}) {
            SCOPED_TRACE(::testing::Message()
                         << (passes == Passes::Two ? "two passes" : "one pass")
                         << (change == ChangingReader::Change::CutShort ? ", cut short"
                                                                        : ", rewritten in place"));
            test::TempDir dir;
            const std::string in = dir.file("in.ac3");
            const std::string out = dir.file("out.wav");
            test::writeFile(in, input);
            ChangingReader reader(in, change);
            test::RecordingObserver observer;
            const ConversionResult result =
                convert(reader, out, {/*copyWholeFile=*/true, passes}, observer);
            EXPECT_EQ(Failure::ReadFailed, result.failure);
            EXPECT_FALSE(test::fileExists(out));
        }
    }
}

} // namespace
} // namespace sorvex
