// What becomes of the output name, through the executable: it holds either
// what it held before or a complete WAV file, whatever stops the run; the
// input is never reached; nothing is left behind; pipes never hang.
#include "support/ExpectedConsole.h"
#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/Mount.h"
#include "support/Run.h"
#include "support/Skip.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace sorvex {
namespace {

using test::Bytes;
using test::conversion;
using test::Report;

const Bytes frame = test::ac3Frame(test::k48k448, 2, false);
const Bytes threeFrames = test::repeatFrame(frame, 3);
const Report threeFramesReport{48000, 3 * 1792, 448000, 3 * 1536, 3};
const Bytes threeFramesWav = test::expectedWav(test::stereo448(3), threeFrames);
const Bytes oldContent = test::otherWav();
// Long enough that the run is still writing when the test acts on it.
constexpr std::uint64_t bigFrames = 120000; // 215 MB

// The last count lines of out, each with its CR LF.
std::string lastLines(const std::string& out, int count = 1)
{
    std::size_t start = out.size() >= 2 ? out.size() - 2 : 0;
    for (int line = 0; line < count && start != std::string::npos; ++line) {
        start = start == 0 ? std::string::npos : out.rfind("\r\n", start - 1);
    }
    return start == std::string::npos ? out : out.substr(start + 2);
}

std::string lastLine(const std::string& out)
{
    return lastLines(out, 1);
}

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Whether child still runs: one that ended stays a zombie until it is
// waited for, and its entries in /proc then list nothing.
bool running(const test::Child& child)
{
    std::ifstream status("/proc/" + std::to_string(child.id()) + "/stat");
    std::string pid;
    std::string name;
    std::string state;
    return status >> pid >> name >> state && state != "Z";
}

// The regular files that child has open for writing (its temporary file;
// the input is open for reading only), by their names in /proc, which lead
// to them named or not. False once child has ended.
bool filesWrittenBy(const test::Child& child, std::vector<std::string>& files)
{
    files.clear();
    const std::string process = "/proc/" + std::to_string(child.id());
    std::error_code gone;
    for (const auto& descriptor : std::filesystem::directory_iterator(process + "/fd", gone)) {
        std::ifstream info(process + "/fdinfo/" + descriptor.path().filename().string());
        std::string key;
        std::string value;
        int accessMode = -1;
        while (info >> key >> value) {
            if (key == "flags:") {
                accessMode = static_cast<int>(std::stol(value, nullptr, 8) & O_ACCMODE);
            }
        }
        struct stat status {};
        if ((accessMode == O_WRONLY || accessMode == O_RDWR) &&
            stat(descriptor.path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            files.push_back(descriptor.path().string());
        }
    }
    return !gone && running(child);
}

// Stops child once it has written more than bytes into a regular file (its
// temporary file): in the middle of the copy, whichever pass runs it. False
// when the child ended first.
bool stopOnceWritten(test::Child& child, std::uint64_t bytes)
{
    std::vector<std::string> files;
    while (filesWrittenBy(child, files)) {
        for (const std::string& written : files) {
            struct stat status {};
            if (stat(written.c_str(), &status) == 0 &&
                static_cast<std::uint64_t>(status.st_size) > bytes) {
                child.signal(SIGSTOP);
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

class OutputFile : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }
    // The names in directory sub (the test's own when empty), sorted.
    std::vector<std::string> entries(const std::string& sub = "") const { return dir.entries(sub); }
    std::vector<std::string> temporaryFiles(const std::string& sub = "") const
    {
        std::vector<std::string> found;
        for (const std::string& name : entries(sub)) {
            if (name.find(".sorvex-") != std::string::npos) {
                found.push_back(name);
            }
        }
        return found;
    }
    void writeBigInput(const std::string& name) const
    {
        test::writeRepeated(file(name), frame, bigFrames);
    }
    test::RunResult sh(const std::string& script) const
    {
        return test::run(dir.path(), {"sh", "-c", script, test::sorvexExecutable()});
    }
    // Stops a run while it writes with signal, its output in directory
    // over an old one: the old output stays, and nothing else but a named
    // temporary file that SIGKILL left.
    void expectStopKeepsTheOldOutput(int signal, const std::string& directory,
                                     bool namedTemporary) const;
    // A run on input (a directory where empty) that fails with line, over
    // an old output.
    void expectFailureKeepsTheOldOutput(const Bytes& input, const std::string& output,
                                        const std::string& line) const;

    test::TempDir dir;
};

// A directory where no unnamed temporary file can be made (a FUSE mount of
// another, "named"), so that the temporary file has a name; not usable
// without root and bindfs, with the reason in skipReason.
class NamedTemporaryDirectory {
public:
    NamedTemporaryDirectory(const test::TempDir& dir, std::string& skipReason)
        : fuse({"bindfs", directory(dir.file("fuse-source")), directory(dir.file("named"))},
               dir.file("named"))
    {
        if (!fuse.mounted()) {
            skipReason = "a FUSE mount through bindfs needs root and bindfs";
        }
    }

    bool usable() const { return fuse.mounted(); }

private:
    static std::string directory(const std::string& path)
    {
        std::filesystem::create_directory(path);
        return path;
    }

    test::Mount fuse;
};

void OutputFile::expectStopKeepsTheOldOutput(int signal, const std::string& directory,
                                             bool namedTemporary) const
{
    const std::string output = directory + "/out.wav";
    test::writeFile(file(output), oldContent);
    test::Child child(dir.path(), {test::sorvexExecutable(), "big.ac3", output});
    ASSERT_TRUE(stopOnceWritten(child, std::uint64_t{4} << 20));
    EXPECT_EQ(namedTemporary ? 1u : 0u, temporaryFiles(directory).size());
    child.signal(signal);
    child.signal(SIGCONT);
    const test::RunResult result = child.wait();
    EXPECT_EQ(128 + signal, result.status);
    EXPECT_BYTES_EQ(oldContent, test::readFile(file(output)));
    if (!(namedTemporary && signal == SIGKILL)) {
        EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries(directory));
    }
    for (const std::string& name : entries(directory)) {
        std::filesystem::remove(std::filesystem::path(file(directory)) / name);
    }
}

// A run stopped while it writes leaves the old output, and nothing else.
TEST_F(OutputFile, StoppedWhileWritingTheOldOutputStays)
{
    writeBigInput("big.ac3");
    std::filesystem::create_directory(file("plain"));
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        expectStopKeepsTheOldOutput(signal, "plain", /*namedTemporary=*/false);
    }
}

// The same where the temporary file has a name: the stop removes it, but
// SIGKILL, which leaves it behind.
TEST_F(OutputFile, StoppedWhileWritingANamedTemporaryFileTheOldOutputStays)
{
    std::string skipReason;
    const NamedTemporaryDirectory named(dir, skipReason);
    SKIP_UNLESS_INSTALLED(named.usable(), skipReason);
    writeBigInput("big.ac3");
    for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                             SIGVTALRM, SIGPROF, SIGIO, SIGRTMIN + 3, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        expectStopKeepsTheOldOutput(signal, "named", /*namedTemporary=*/true);
    }
}

// A file-size limit is a failed write, like a full disk: the write-failure
// line, 255, the old output kept and nothing left, whichever kind of
// temporary file the directory takes.
TEST_F(OutputFile, FileSizeLimitIsAFailedWrite)
{
    std::string skipReason;
    const NamedTemporaryDirectory named(dir, skipReason);
    test::writeRepeated(file("in.ac3"), frame, 3000); // 5.4 MB
    std::filesystem::create_directory(file("plain"));
    for (const std::string directory : {"plain", "named"}) {
        SCOPED_TRACE(directory);
        if (directory == "named" && !test::unlessInstalled(named.usable(), skipReason)) {
            continue; // the plain directory is the test's own
        }
        const std::string output = directory + "/out.wav";
        test::writeFile(file(output), oldContent);
        const test::RunResult result = sh("ulimit -f 1000 && exec \"$0\" in.ac3 " + output);
        EXPECT_EQ(255, result.status);
        EXPECT_EQ("Impossible to write output file '" + output + "'\r\nReason: File too large\r\n",
                  lastLines(result.out, 2));
        EXPECT_BYTES_EQ(oldContent, test::readFile(file(output)));
        EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries(directory));
    }
}

// Under nohup, a SIGHUP while a named temporary file is written changes
// nothing: the run completes.
TEST_F(OutputFile, IgnoredHangupLeavesTheRunGoing)
{
    std::string skipReason;
    const NamedTemporaryDirectory named(dir, skipReason);
    SKIP_UNLESS_INSTALLED(named.usable(), skipReason);
    // Writes through FUSE are slow: 36 MB keep the run writing long
    // enough.
    constexpr std::uint32_t frames = 20000;
    const Bytes input = test::repeatFrame(frame, frames);
    test::writeFile(file("in.ac3"), input);
    test::writeFile(file("named/out.wav"), oldContent);
    test::Child child(dir.path(), {"nohup", test::sorvexExecutable(), "in.ac3", "named/out.wav"});
    ASSERT_TRUE(stopOnceWritten(child, std::uint64_t{1} << 20));
    ASSERT_EQ(1u, temporaryFiles("named").size());
    child.signal(SIGHUP);
    child.signal(SIGCONT);
    const test::RunResult result = child.wait();
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(conversion("in.ac3", "named/out.wav",
                         {48000, frames * 1792, 448000, frames * 1536, frames}),
              result.out);
    EXPECT_BYTES_EQ(test::expectedWav(test::stereo448(frames), input),
                    test::readFile(file("named/out.wav")));
    EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries("named"));
}

// A run that fails keeps what the output name held, and leaves no
// temporary file.
TEST_F(OutputFile, FailedRunKeepsTheExistingOutput)
{
    struct Case {
        const char* what;
        Bytes input;
        std::string lastLine;
    };
    const Case cases[] = {
        {"no frame", test::junk(5000), "No AC3 frame found in 'in.ac3'\r\n"},
        {"a read failure", {}, "Impossible to read input file 'in.ac3'\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectFailureKeepsTheOldOutput(c.input, "out.wav", c.lastLine);
    }
}

TEST_F(OutputFile, FailedRunWithANamedTemporaryFileKeepsTheExistingOutput)
{
    std::string skipReason;
    const NamedTemporaryDirectory named(dir, skipReason);
    SKIP_UNLESS_INSTALLED(named.usable(), skipReason);
    expectFailureKeepsTheOldOutput(test::junk(5000), "named/out.wav",
                                   "No AC3 frame found in 'in.ac3'\r\n");
}

void OutputFile::expectFailureKeepsTheOldOutput(const Bytes& input, const std::string& output,
                                                const std::string& line) const
{
    if (input.empty()) {
        std::filesystem::create_directory(file("in.ac3")); // a directory reads as a failure
    } else {
        test::writeFile(file("in.ac3"), input);
    }
    test::writeFile(file(output), oldContent);
    const test::RunResult result = test::runSorvex(dir.path(), {"in.ac3", output});
    EXPECT_EQ(255, result.status);
    EXPECT_EQ(line, lastLine(result.out));
    EXPECT_BYTES_EQ(oldContent, test::readFile(file(output)));
    EXPECT_EQ(0u, temporaryFiles().size());
    if (std::filesystem::is_directory(file("named"))) {
        EXPECT_EQ(0u, temporaryFiles("named").size());
    }
    std::filesystem::remove_all(file("in.ac3"));
}

// A file system that fills up in the last write: the write that comes back
// short is a failure even though the close succeeds; an output that just
// fits converts. 64 KiB of tmpfs holds 16 pages, one of them taken by an
// existing output.
TEST_F(OutputFile, FullFileSystem)
{
    const std::string mountPoint = file("small");
    ASSERT_EQ(0, mkdir(mountPoint.c_str(), 0700));
    const test::Mount small(test::tmpfs("64k", mountPoint), mountPoint);
    SKIP_UNLESS(small.mounted(), "mounting a small file system needs root");
    struct Case {
        const char* what;
        bool dirty; // junk between frames: gathered writes, else a copy in the kernel
        std::size_t frames;
        std::size_t cut; // bytes of one more frame
        bool existing;
        bool converts;
    };
    // 80 header bytes + 36 frames of 1792 + 944 is 65536.
    const Case cases[] = {
        {"one byte too many", false, 36, 945, false, false},
        {"one byte too many, gathered", true, 36, 945, false, false},
        {"exactly full", false, 36, 944, false, true},
        {"exactly full, gathered", true, 36, 944, false, true},
        {"one byte too many next to an existing output", false, 34, 433, true, false},
        {"one byte too many next to an existing output, gathered", true, 34, 433, true, false},
        {"far too many", false, 100, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.cut));
        const Bytes data = test::concat({test::repeatFrame(frame, c.frames), cut});
        const Bytes unit = c.dirty ? test::concat({test::junk(64), frame}) : frame;
        test::writeFile(file("in.ac3"), test::concat({test::repeatFrame(unit, c.frames), cut}));
        if (c.existing) {
            test::writeFile(file("small/out.wav"), oldContent);
        }
        const test::RunResult result = test::runSorvex(dir.path(), {"in.ac3", "small/out.wav"});
        if (c.converts) {
            EXPECT_EQ(0, result.status);
            const auto frames = static_cast<std::uint32_t>(c.frames + 1);
            EXPECT_BYTES_EQ(test::expectedWav(test::stereo448(frames), data),
                            test::readFile(file("small/out.wav")));
        } else {
            EXPECT_EQ(255, result.status);
            EXPECT_EQ("Impossible to write output file 'small/out.wav'\r\n"
                      "Reason: No space left on device\r\n",
                      lastLines(result.out, 2));
            if (c.existing) {
                EXPECT_BYTES_EQ(oldContent, test::readFile(file("small/out.wav")));
            } else {
                EXPECT_FALSE(test::fileExists(file("small/out.wav")));
            }
        }
        EXPECT_EQ(0u, temporaryFiles("small").size());
        std::filesystem::remove(file("small/out.wav"));
    }
}

// Another run that wrote the same name while this one ran keeps its result
// when this one fails; this one fails because its input changed while it
// copied it, cut short or overwritten in place at the same length.
TEST_F(OutputFile, InputChangedDuringTheCopy)
{
    struct Case {
        const char* what;
        bool cut; // else overwritten in place
        bool dirty;
    };
    const Case cases[] = {
        {"cut short", true, false},
        {"overwritten in place", false, false},
        {"dirty stream cut short", true, true},
        {"dirty stream overwritten in place", false, true},
    };
    test::writeFile(file("other.ac3"), threeFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dirty) {
            test::writeRepeated(file("in.ac3"), test::concat({test::junk(64), frame}), bigFrames);
        } else {
            writeBigInput("in.ac3");
        }
        test::Child stopped(dir.path(), {test::sorvexExecutable(), "in.ac3", "out.wav"});
        ASSERT_TRUE(stopOnceWritten(stopped, std::uint64_t{4} << 20));
        if (c.cut) {
            std::filesystem::resize_file(file("in.ac3"), 1000000);
        } else {
            ASSERT_EQ(0, test::run(dir.path(),
                                   {"dd", "if=/dev/zero", "of=in.ac3", "bs=1", "seek=100000000",
                                    "count=10", "conv=notrunc", "status=none"})
                             .status);
        }
        const test::RunResult other = test::runSorvex(dir.path(), {"other.ac3", "out.wav"});
        ASSERT_EQ(0, other.status);
        stopped.signal(SIGCONT);
        const test::RunResult result = stopped.wait();
        EXPECT_EQ(255, result.status);
        EXPECT_EQ("Impossible to read input file 'in.ac3'\r\n", lastLine(result.out));
        EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("out.wav")));
        EXPECT_TRUE(temporaryFiles().empty());
    }
}

// A temporary file that a failed run cannot remove is named, not left
// behind without a word: by its path from where the run started, through
// the directory of a link that leads to the output too.
TEST_F(OutputFile, TemporaryFileThatCannotBeRemovedIsNamed)
{
    std::string skipReason;
    const NamedTemporaryDirectory named(dir, skipReason);
    SKIP_UNLESS(named.usable(), skipReason);
    std::filesystem::create_directory(file("sub"));
    std::filesystem::create_symlink("../named/out.wav", file("sub/link.wav"));
    struct Case {
        std::string output;
        std::string directory; // of the temporary file, as the line names it
    };
    const Case cases[] = {{"named/out.wav", "named/"}, {"sub/link.wav", "sub/../named/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        writeBigInput("in.ac3");
        test::Child child(dir.path(), {test::sorvexExecutable(), "in.ac3", c.output});
        ASSERT_TRUE(stopOnceWritten(child, std::uint64_t{4} << 20));
        const std::vector<std::string> temporary = temporaryFiles("named");
        ASSERT_EQ(1u, temporary.size());
        // An immutable directory: nothing in it can be removed, not even by
        // root.
        const bool immutable = test::run("/", {"chattr", "+i", file("fuse-source")}).status == 0;
        if (!immutable) {
            child.signal(SIGKILL);
        }
        SKIP_UNLESS(immutable, "chattr +i does not work here");
        {
            struct Mutable {
                std::string path;
                ~Mutable() { test::run("/", {"chattr", "-i", path}); }
            } restore{file("fuse-source")};
            std::filesystem::resize_file(file("in.ac3"), 1000000);
            child.signal(SIGCONT);
            const test::RunResult result = child.wait();
            EXPECT_EQ(255, result.status);
            EXPECT_NE(std::string::npos,
                      result.out.find("Impossible to read input file 'in.ac3'\r\n"
                                      "Impossible to remove temporary file '" +
                                      c.directory + temporary[0] + "'\r\n"))
                << result.out;
        }
        std::filesystem::remove(file("named/" + temporary[0]));
    }
}

// The WAV file written to standard output is the WAV file a conversion
// writes to a file, with the console lines on standard error.
TEST_F(OutputFile, StandardOutputCarriesTheWavAlone)
{
    test::writeFile(file("in.ac3"), threeFrames);
    const test::RunResult piped = test::runSorvex(dir.path(), {"in.ac3", "/dev/stdout"});
    EXPECT_EQ(0, piped.status);
    EXPECT_BYTES_EQ(threeFramesWav, Bytes(piped.out.begin(), piped.out.end()));
    EXPECT_EQ(conversion("in.ac3", "/dev/stdout", threeFramesReport), piped.err);

    // Written where standard output stands, not replaced: what the shell
    // wrote there before stays in front.
    struct Case {
        const char* what;
        std::string script;
        std::string output;
        Bytes before;
    };
    const Case cases[] = {
        {"/dev/stdout redirected to a file",
         "exec \"$0\" in.ac3 /dev/stdout > out.wav",
         "/dev/stdout",
         {}},
        {"a name that standard output also writes to",
         "exec \"$0\" in.ac3 out.wav > out.wav",
         "out.wav",
         {}},
        {"standard output already written to",
         "{ printf head; \"$0\" in.ac3 /dev/stdout; } > out.wav",
         "/dev/stdout",
         {'h', 'e', 'a', 'd'}},
        {"a name of standard output's file, already written to",
         "{ printf head; \"$0\" in.ac3 out.wav; } > out.wav",
         "out.wav",
         {'h', 'e', 'a', 'd'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::RunResult result = sh(c.script);
        EXPECT_EQ(0, result.status);
        EXPECT_EQ("", result.out);
        EXPECT_EQ(conversion("in.ac3", c.output, threeFramesReport), result.err);
        EXPECT_BYTES_EQ(test::concat({c.before, threeFramesWav}), test::readFile(file("out.wav")));
        std::filesystem::remove(file("out.wav"));
    }
}

// A reader that goes away is a write failure, never a hang.
TEST_F(OutputFile, ReaderThatQuitsEndsTheRunWithAWriteFailure)
{
    test::writeRepeated(file("in.ac3"), frame, 3000); // 5 MB: more than a pipe holds
    struct Case {
        const char* what;
        std::string script;
        std::string output;
    };
    const Case cases[] = {
        {"a pipe",
         "(\"$0\" in.ac3 /dev/stdout 2>console.txt; echo $? > status.txt) | head -c 100 "
         ">/dev/null",
         "/dev/stdout"},
        {"a FIFO",
         "mkfifo fifo && { head -c 100 fifo >/dev/null & } && \"$0\" in.ac3 fifo >console.txt; "
         "echo $? > status.txt",
         "fifo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::RunResult result = test::run(
            dir.path(), {"timeout", "60", "sh", "-c", c.script, test::sorvexExecutable()});
        ASSERT_EQ(0, result.status) << "timed out";
        const Bytes status = test::readFile(file("status.txt"));
        EXPECT_EQ("255\n", std::string(status.begin(), status.end()));
        const Bytes console = test::readFile(file("console.txt"));
        EXPECT_EQ("Impossible to write output file '" + c.output + "'\r\nReason: Broken pipe\r\n",
                  lastLines(std::string(console.begin(), console.end()), 2));
        std::filesystem::remove(file("fifo"));
    }
}

TEST_F(OutputFile, PermissionBitsOfAnExistingOutputAreKept)
{
    test::writeFile(file("in.ac3"), threeFrames);
    struct Case {
        const char* what;
        int existingMode; // -1: no output yet
        const char* umask;
        mode_t mode;
    };
    const Case cases[] = {
        {"existing 0640", 0640, "022", 0640},
        {"existing 0604", 0604, "077", 0604},
        {"existing 0755", 0755, "022", 0755},
        {"new file, umask 022", -1, "022", 0644},
        {"new file, umask 077", -1, "077", 0600},
        {"existing 6754: set-user-ID and set-group-ID", 06754, "022", 06754},
        {"existing 1644: sticky", 01644, "022", 01644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.existingMode >= 0) {
            test::writeFile(file("out.wav"), oldContent);
            ASSERT_EQ(0, chmod(file("out.wav").c_str(), static_cast<mode_t>(c.existingMode)));
        }
        const test::RunResult result =
            sh("umask " + std::string(c.umask) + " && exec \"$0\" in.ac3 out.wav");
        EXPECT_EQ(0, result.status);
        EXPECT_EQ(c.mode, modeOf(file("out.wav")));
        EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("out.wav")));
        std::filesystem::remove(file("out.wav"));
    }
}

// An ordinary user's writes clear a file's set-user-ID and set-group-ID
// bits (root's keep them): the output has them back all the same.
TEST_F(OutputFile, SetIdBitsAreKeptForAnOrdinaryUser)
{
    SKIP_UNLESS(test::runningAsRoot(),
                "running as another user needs root; as this user, the table of "
                "PermissionBitsOfAnExistingOutputAreKept tests it");
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    test::writeFile(file("in.ac3"), threeFrames);
    test::writeFile(file("out.wav"), oldContent);
    ASSERT_EQ(0, chown(file("out.wav").c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(file("out.wav").c_str(), 06754));
    const test::RunResult result =
        test::run(dir.path(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               test::sorvexExecutable(), "in.ac3", "out.wav"});
    EXPECT_EQ(conversion("in.ac3", "out.wav", threeFramesReport), result.out);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(06754u, modeOf(file("out.wav")));
    EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("out.wav")));
}

// out.wav, then count - 1 links in sub, the last to sub/target.wav.
std::vector<std::pair<std::string, std::string>> chainOfLinks(int count)
{
    std::vector<std::pair<std::string, std::string>> links = {{"out.wav", "sub/hop1"}};
    for (int hop = 1; hop < count; ++hop) {
        links.emplace_back("sub/hop" + std::to_string(hop),
                           hop + 1 < count ? "hop" + std::to_string(hop + 1) : "target.wav");
    }
    return links;
}

// Through a symbolic link the file it leads to is replaced and the link
// stays; a hard link to the old file keeps the old content.
TEST_F(OutputFile, LinksAsOutput)
{
    test::writeFile(file("in.ac3"), threeFrames);
    std::filesystem::create_directory(file("sub"));
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> symlinks; // name, target
        bool targetExists;
        std::string written; // where the WAV file ends up
    };
    const Case cases[] = {
        {"a link to a file", {{"out.wav", "sub/target.wav"}}, true, "sub/target.wav"},
        {"a link to nothing yet", {{"out.wav", "sub/target.wav"}}, false, "sub/target.wav"},
        {"a chain of links, relative to each one's directory",
         {{"out.wav", "sub/hop.wav"}, {"sub/hop.wav", "target.wav"}},
         true,
         "sub/target.wav"},
        {"an absolute link", {{"out.wav", file("sub/target.wav")}}, true, "sub/target.wav"},
        {"a chain of 40 links, as many as the kernel follows", chainOfLinks(40), true,
         "sub/target.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.targetExists) {
            test::writeFile(file("sub/target.wav"), oldContent);
        }
        for (const auto& [name, target] : c.symlinks) {
            std::filesystem::create_symlink(target, file(name));
        }
        const test::RunResult result = test::runSorvex(dir.path(), {"in.ac3", "out.wav"});
        EXPECT_EQ(0, result.status);
        EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file(c.written)));
        for (const auto& [name, target] : c.symlinks) {
            EXPECT_TRUE(std::filesystem::is_symlink(file(name))) << name;
            EXPECT_EQ(target, std::filesystem::read_symlink(file(name)).string());
        }
        EXPECT_TRUE(temporaryFiles().empty() && temporaryFiles("sub").empty());
        std::filesystem::remove_all(file("sub"));
        std::filesystem::remove(file("out.wav"));
        std::filesystem::create_directory(file("sub"));
    }

    test::writeFile(file("out.wav"), oldContent);
    ASSERT_EQ(0, link(file("out.wav").c_str(), file("hard.wav").c_str()));
    EXPECT_EQ(0, test::runSorvex(dir.path(), {"in.ac3", "out.wav"}).status);
    EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("out.wav")));
    EXPECT_BYTES_EQ(oldContent, test::readFile(file("hard.wav")));
}

// A link whose target is longer than a first guess of its length (links in
// /proc tell none): the output named /proc/self/fd/3, with descriptor 3 on
// a file in a directory whose name is 250 characters long.
TEST_F(OutputFile, LinkWithALongTarget)
{
    const std::string longName(250, 'd');
    std::filesystem::create_directory(file(longName));
    test::writeFile(file("in.ac3"), threeFrames);
    const test::RunResult result =
        sh("exec \"$0\" in.ac3 /proc/self/fd/3 3<>\"" + longName + "/out.wav\"");
    EXPECT_EQ(conversion("in.ac3", "/proc/self/fd/3", threeFramesReport), result.out);
    EXPECT_EQ(0, result.status);
    EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file(longName + "/out.wav")));
    EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries(longName));
}

// Names that lead to a file already open rather than to a path are written
// directly, as standard output is: a descriptor on a file removed since it
// was opened, standard output opened for reading and writing on a longer
// file (cut at the end of the WAV), and a descriptor opened for appending
// (appended to, nothing cut).
TEST_F(OutputFile, NamesOfOpenFilesAreWrittenDirectly)
{
    test::writeFile(file("in.ac3"), threeFrames);
    const Bytes longer(20000, 'x');
    struct Case {
        const char* what;
        std::string script;
        std::string output;
        std::string written; // where the bytes are read back from
        Bytes expected;
        bool consoleOnError; // the console lines go to standard error
    };
    const Case cases[] = {
        {"/dev/fd/3 on a removed file",
         "exec 3<>gone.wav && rm gone.wav && \"$0\" in.ac3 /dev/fd/3 && cat /proc/$$/fd/3 > "
         "back.wav",
         "/dev/fd/3", "back.wav", threeFramesWav, false},
        {"standard output read and written on a longer file",
         "exec \"$0\" in.ac3 /dev/stdout 1<>existing.wav", "/dev/stdout", "existing.wav",
         threeFramesWav, true},
        {"/dev/fd/3 opened for appending", "exec \"$0\" in.ac3 /dev/fd/3 3>>existing.wav",
         "/dev/fd/3", "existing.wav", test::concat({longer, threeFramesWav}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file("existing.wav"), longer);
        const test::RunResult result = sh(c.script);
        EXPECT_EQ(0, result.status);
        EXPECT_EQ(conversion("in.ac3", c.output, threeFramesReport),
                  c.consoleOnError ? result.err : result.out);
        EXPECT_BYTES_EQ(c.expected, test::readFile(file(c.written)));
        EXPECT_TRUE(temporaryFiles().empty());
        EXPECT_FALSE(test::fileExists(file("gone.wav")));
        std::filesystem::remove(file("back.wav"));
    }
}

// A replaced file keeps its owner and group where the system allows: root
// keeps both, a member of the file's group keeps the group (the file
// becomes the member's own).
TEST_F(OutputFile, OwnerAndGroupOfAReplacedFileAreKept)
{
    SKIP_UNLESS(test::runningAsRoot(), "files of other users, and running as one, need root");
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    test::writeFile(file("in.ac3"), threeFrames);
    struct Case {
        const char* what;
        std::vector<std::string> runAs; // empty: root
        uid_t owner;
        gid_t group;
        mode_t mode;
        uid_t ownerAfter;
    };
    const Case cases[] = {
        {"root replacing daemon:daemon 640", {}, 1, 1, 0640, 1},
        {"a member of the group replacing another user's file",
         {"setpriv", "--reuid=65534", "--regid=65534", "--groups=4321"},
         4320,
         4321,
         0664,
         65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file("out.wav"), oldContent);
        ASSERT_EQ(0, chown(file("out.wav").c_str(), c.owner, c.group));
        ASSERT_EQ(0, chmod(file("out.wav").c_str(), c.mode));
        std::vector<std::string> argv = c.runAs;
        argv.insert(argv.end(), {test::sorvexExecutable(), "in.ac3", "out.wav"});
        const test::RunResult result = test::run(dir.path(), argv);
        EXPECT_EQ(0, result.status) << result.out;
        EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("out.wav")));
        struct stat after {};
        ASSERT_EQ(0, stat(file("out.wav").c_str(), &after));
        EXPECT_EQ(c.ownerAfter, after.st_uid);
        EXPECT_EQ(c.group, after.st_gid);
        EXPECT_EQ(c.mode, after.st_mode & 07777);
    }
}

// Another user keeps making and removing a link at the output name, in a
// sticky directory anyone may write to, that leads to a third user's file:
// the rule of fs.protected_symlinks holds for the output name, and the
// third user's file is never replaced. With the link standing still, the
// output is refused, as the shell's own redirection would be. The setting
// is 1 for the program alone (the kernel may have it at 0 meanwhile), so
// the program's own rule is what holds.
TEST_F(OutputFile, LinkRaceNeverReplacesAnotherUsersFile)
{
    SKIP_UNLESS(test::runningAsRoot(), "other users, their files and a mount namespace need root");
    const auto protectedSorvex = [&](const std::vector<std::string>& args) {
        std::vector<std::string> command = {test::sorvexExecutable()};
        command.insert(command.end(), args.begin(), args.end());
        return test::withProtection("protected_symlinks", 1, file("setting"), command);
    };
    const std::string shared = file("shared");
    ASSERT_EQ(0, mkdir(shared.c_str(), 0777));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    test::writeFile(file("in.ac3"), threeFrames);
    test::writeFile(file("victim.wav"), oldContent);
    ASSERT_EQ(0, chown(file("victim.wav").c_str(), 4320, 4320));
    ASSERT_EQ(0, chmod(file("victim.wav").c_str(), 0666));

    // Standing still: refused.
    ASSERT_EQ(0, test::run(shared, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    "ln", "-s", file("victim.wav"), "out.wav"})
                     .status);
    const test::RunResult still = test::run(shared, protectedSorvex({file("in.ac3"), "out.wav"}));
    EXPECT_EQ(test::converting(file("in.ac3"), "out.wav") +
                  "Impossible to open output file 'out.wav'\r\nReason: Permission denied\r\n",
              still.out);
    EXPECT_EQ(255, still.status);
    EXPECT_BYTES_EQ(oldContent, test::readFile(file("victim.wav")));

    // As fast as the system lets it: a window of microseconds is found.
    // The system's own Python: another user can run it.
    SKIP_UNLESS(std::filesystem::exists("/usr/bin/python3"), "the race needs /usr/bin/python3");
    ASSERT_EQ(0, unlink(file("shared/out.wav").c_str()));
    test::Child flipper(shared, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 "/usr/bin/python3", "-c",
                                 "import os, sys\n"
                                 "while True:\n"
                                 "    try: os.symlink(sys.argv[1], 'out.wav')\n"
                                 "    except OSError: pass\n"
                                 "    try: os.unlink('out.wav')\n"
                                 "    except OSError: pass\n",
                                 file("victim.wav")});
    int converted = 0;
    constexpr int runs = 300;
    for (int run = 0; run < runs; ++run) {
        const test::RunResult result =
            test::run(shared, protectedSorvex({file("in.ac3"), "out.wav"}));
        converted += result.status == 0 ? 1 : 0;
        ASSERT_EQ(oldContent, test::readFile(file("victim.wav"))) << "run " << run;
        // Root's file would stand in the other user's way.
        unlink(file("shared/out.wav").c_str());
    }
    flipper.signal(SIGKILL);
    // Both ways out were met: the link was there at some opens and not at
    // others.
    EXPECT_LT(0, converted);
    EXPECT_GT(runs, converted);
}

// A power cut right after a file was replaced on ext4 mounted with
// noauto_da_alloc, before the journal's own commit: the disk, as it was
// then, holds the whole new file under the name. Its data reached the disk
// before the rename, and the directory's sync committed the rename: without
// the first the name holds an empty or partial file, without the second the
// old one. Copied at once, the disk leaves neither the journal's timer nor
// the flusher (busy elsewhere on a loaded machine) the time to do that work
// in the program's place.
TEST_F(OutputFile, PowerCutLeavesTheWholeNewFile)
{
    SKIP_UNLESS(test::runningAsRoot(), "loop-mounting a file system needs root");
    const std::string image = file("disk.img");
    ASSERT_EQ(0, test::run(dir.path(), {"truncate", "-s", "64M", image}).status);
    ASSERT_EQ(0, test::run(dir.path(), {"mkfs.ext4", "-q", "-F", image}).status);
    std::filesystem::create_directory(file("disk"));
    test::writeRepeated(file("in.ac3"), frame, 10000); // 18 MB
    const Bytes oldWav = test::expectedWav(test::stereo448(1), frame);
    {
        const test::Mount disk({"mount", "-o", "loop,noauto_da_alloc", image, file("disk")},
                               file("disk"));
        ASSERT_TRUE(disk.mounted());
        test::writeFile(file("disk/out.wav"), oldWav);
        ASSERT_EQ(0, test::run("/", {"sync"}).status);
        const test::RunResult result = test::runSorvex(dir.path(), {"in.ac3", "disk/out.wav"});
        ASSERT_EQ(0, result.status) << result.out;
        ASSERT_EQ(0, test::run(dir.path(), {"cp", image, file("cut.img")}).status);
    }
    std::filesystem::create_directory(file("after"));
    const test::Mount after({"mount", "-o", "loop", file("cut.img"), file("after")}, file("after"));
    ASSERT_TRUE(after.mounted());
    const Bytes found = test::readFile(file("after/out.wav"));
    const Bytes whole = test::expectedWav(test::stereo448(10000), test::repeatFrame(frame, 10000));
    EXPECT_TRUE(found == whole) << found.size() << " bytes"
                                << (found == oldWav ? ", the old file" : "");
}

// As an ordinary user: an output that cannot be examined, or that could not
// be written before, is refused before anything is written.
TEST_F(OutputFile, OutputThatCannotBeExaminedOrWrittenIsRefused)
{
    SKIP_UNLESS(test::runningAsRoot(), "running as another user needs root");
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    test::writeFile(file("in.ac3"), threeFrames);
    ASSERT_EQ(0, mkdir(file("locked").c_str(), 0700)); // root's: nobody cannot look inside
    test::writeFile(file("readonly.wav"), oldContent); // root's, 0644: nobody cannot write it
    struct Case {
        const char* what;
        std::string output;
    };
    const Case cases[] = {
        {"a name in a directory that cannot be searched", "locked/out.wav"},
        {"a file that cannot be written", "readonly.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::RunResult result =
            test::run(dir.path(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   test::sorvexExecutable(), "in.ac3", c.output});
        EXPECT_EQ(test::converting("in.ac3", c.output) + "Impossible to open output file '" +
                      c.output + "'\r\nReason: Permission denied\r\n",
                  result.out);
        EXPECT_EQ(255, result.status);
        EXPECT_BYTES_EQ(oldContent, test::readFile(file("readonly.wav")));
        EXPECT_BYTES_EQ(threeFrames, test::readFile(file("in.ac3")));
        EXPECT_TRUE(temporaryFiles().empty());
    }
}

// The input seen through another mount (an overlay, a FUSE view of its
// directory) has another device number but its inode number, size and
// modification time: an output name through either side is the input, and
// the input stays as it was.
TEST_F(OutputFile, InputSeenThroughAnotherMountIsTheInput)
{
    SKIP_UNLESS(test::runningAsRoot(), "mounting an overlay and a FUSE view needs root");
    for (const char* sub : {"lower", "upper", "work", "merged", "view"}) {
        std::filesystem::create_directory(file(sub));
    }
    const test::Mount overlay(
        {"mount", "-t", "overlay", "overlay", "-o",
         "lowerdir=" + file("lower") + ",upperdir=" + file("upper") + ",workdir=" + file("work"),
         file("merged")},
        file("merged"));
    const test::Mount view({"bindfs", file("lower"), file("view")}, file("view"));
    ASSERT_TRUE(overlay.mounted());
    SKIP_UNLESS_INSTALLED(view.mounted(), "a FUSE view needs bindfs");
    struct Case {
        const char* what;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"output through an overlay", "lower/in.ac3", "merged/in.ac3"},
        {"input through an overlay", "merged/in.ac3", "lower/in.ac3"},
        {"output through a FUSE view", "lower/in.ac3", "view/in.ac3"},
        {"input through a FUSE view", "view/in.ac3", "lower/in.ac3"},
    };
    // Written once: a FUSE view may show a file's old size and time for a
    // moment after it changes.
    test::writeFile(file("lower/in.ac3"), threeFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::RunResult result = test::runSorvex(dir.path(), {c.input, c.output});
        EXPECT_EQ(test::converting(c.input, c.output) + "Output file '" + c.output +
                      "' is the input file\r\n",
                  result.out);
        EXPECT_EQ(255, result.status);
        EXPECT_BYTES_EQ(threeFrames, test::readFile(file("lower/in.ac3")));
        EXPECT_FALSE(test::fileExists(file("upper/in.ac3")));
    }
}

// What is written directly is written as it is, whatever it holds: a FIFO,
// /dev/null, a name of an open file.
TEST_F(OutputFile, WrittenDirectlyWhateverItHolds)
{
    test::writeFile(file("in.ac3"), threeFrames);
    const test::RunResult null = test::runSorvex(dir.path(), {"in.ac3", "/dev/null"});
    EXPECT_EQ(conversion("in.ac3", "/dev/null", threeFramesReport), null.out);
    EXPECT_EQ(0, null.status);

    ASSERT_TRUE(test::makeFifo(file("fifo")));
    test::Child reader(dir.path(), {"sh", "-c", "cat fifo > received"});
    const test::RunResult fifo = test::runSorvex(dir.path(), {"in.ac3", "fifo"});
    reader.wait();
    EXPECT_EQ(conversion("in.ac3", "fifo", threeFramesReport), fifo.out);
    EXPECT_EQ(0, fifo.status);
    EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("received")));

    test::writeFile(file("notes.txt"), Bytes(20000, 't'));
    const test::RunResult open = sh("exec \"$0\" in.ac3 /dev/fd/3 3<>notes.txt");
    EXPECT_EQ(conversion("in.ac3", "/dev/fd/3", threeFramesReport), open.out);
    EXPECT_EQ(0, open.status);
    EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("notes.txt")));
}

// How the temporary file is made, as strace sees the program ask: with mode
// 0600, named or not, so that no one else may open it from its first byte
// on, whatever the umask.
TEST_F(OutputFile, TemporaryFileIsMadePrivate)
{
    SKIP_UNLESS_INSTALLED(test::onPath("strace"), "watching the program's calls needs strace");
    std::string skipReason;
    const NamedTemporaryDirectory named(dir, skipReason);
    test::writeFile(file("in.ac3"), threeFrames);
    std::filesystem::create_directory(file("plain"));
    for (const std::string directory : {"plain", "named"}) {
        if (directory == "named" && !test::unlessInstalled(named.usable(), skipReason)) {
            continue;
        }
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(directory + (existing ? ", over an existing output" : ", a new name"));
            const std::string output = directory + "/out.wav";
            if (existing) {
                test::writeFile(file(output), oldContent);
            }
            // LeakSanitizer, in a sanitized build, cannot work under a tracer.
            const test::RunResult result =
                sh("umask 000 && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" exec strace -f -qq "
                   "-e trace=openat -o trace.txt \"$0\" in.ac3 " +
                   output);
            EXPECT_EQ(0, result.status);
            EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file(output)));
            std::ifstream trace(file("trace.txt"));
            std::string line;
            std::vector<std::string> made;
            while (std::getline(trace, line)) {
                if (line.find(") = -1 ") != std::string::npos) {
                    continue; // a file system without unnamed files says so
                }
                if (line.find("O_TMPFILE") != std::string::npos ||
                    (line.find(".sorvex-") != std::string::npos &&
                     line.find("O_CREAT") != std::string::npos)) {
                    made.push_back(line);
                }
            }
            ASSERT_EQ(1u, made.size());
            EXPECT_NE(std::string::npos,
                      made[0].find(directory == "plain" ? "O_TMPFILE" : "O_EXCL"))
                << made[0];
            EXPECT_NE(std::string::npos, made[0].find(", 0600) = ")) << made[0];
            std::filesystem::remove(file(output));
        }
    }
}

// The temporary file's mode, watched while a large conversion writes it
// (through /proc, named or not, and in its directory where it has a name):
// no one but its owner may read or write it before it is complete, under
// umask 022 and 002 alike; then the new file has what the umask gives.
TEST_F(OutputFile, TemporaryFileStaysPrivateWhileWritten)
{
    std::string skipReason;
    const NamedTemporaryDirectory named(dir, skipReason);
    constexpr std::uint32_t frames = 20000; // 36 MB: written through FUSE in a second or two
    test::writeRepeated(file("in.ac3"), frame, frames);
    std::filesystem::create_directory(file("plain"));
    struct Case {
        std::string directory;
        const char* umask;
        mode_t mode; // of the new file
    };
    const Case cases[] = {{"plain", "022", 0644},
                          {"plain", "002", 0664},
                          {"named", "022", 0644},
                          {"named", "002", 0664}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + ", umask " + c.umask);
        if (c.directory == "named" && !test::unlessInstalled(named.usable(), skipReason)) {
            continue;
        }
        const std::string output = c.directory + "/out.wav";
        test::Child child(dir.path(),
                          {"sh", "-c",
                           "umask " + std::string(c.umask) + " && exec \"$0\" in.ac3 " + output,
                           test::sorvexExecutable()});
        std::atomic<bool> running{true};
        int seen = 0;
        mode_t opened = 0; // the bits for others seen
        std::thread watcher([&] {
            // What the child inherited (a log of ctest's) lies elsewhere.
            const std::string inside = file(c.directory) + "/";
            std::vector<std::string> files;
            while (running) {
                filesWrittenBy(child, files);
                files.erase(std::remove_if(files.begin(), files.end(),
                                           [&](const std::string& name) {
                                               std::error_code unread;
                                               return std::filesystem::read_symlink(name, unread)
                                                          .string()
                                                          .rfind(inside, 0) != 0;
                                           }),
                            files.end());
                for (const std::string& name : temporaryFiles(c.directory)) {
                    files.push_back(file(c.directory + "/" + name));
                }
                for (const std::string& name : files) {
                    struct stat status {};
                    // Complete, it takes its mode just before its name.
                    if (stat(name.c_str(), &status) == 0 &&
                        static_cast<std::uint64_t>(status.st_size) <
                            test::RiffHeaderSize + frames * 1792) {
                        ++seen;
                        opened |= status.st_mode & 077;
                    }
                }
            }
        });
        const test::RunResult result = child.wait();
        running = false;
        watcher.join();
        EXPECT_EQ(0, result.status);
        EXPECT_LT(0, seen);
        EXPECT_EQ(0u, opened) << "mode bits 0" << std::oct << opened;
        EXPECT_EQ(c.mode, modeOf(file(output)));
        std::filesystem::remove(file(output));
    }
}

// The ACL of a replaced file, as getfacl shows it.
std::string aclOf(const std::string& path)
{
    return test::run("/", {"getfacl", "--omit-header", "--numeric", path}).out;
}

// A replaced file keeps its access ACL: the mode's group bits are the ACL's
// mask, and a named user's entry stays that user's. One without an ACL gets
// none of its directory's default ACL; a new name gets what any new file
// gets there.
TEST_F(OutputFile, AclOfAReplacedFileIsKept)
{
    SKIP_UNLESS_INSTALLED(test::onPath("setfacl") && test::onPath("getfacl"),
                          "ACLs need setfacl and getfacl (acl)");
    test::writeFile(file("in.ac3"), threeFrames);
    std::filesystem::create_directory(file("inheriting"));
    ASSERT_EQ(0,
              test::run(dir.path(), {"setfacl", "-d", "-m", "u:65534:rw,g::r,o::-", "inheriting"})
                  .status);
    struct Case {
        const char* what;
        std::string output;
        std::vector<std::string> setfacl; // on the existing output; none: a new name
    };
    const Case cases[] = {
        {"0640 with a named user", "out.wav", {"-m", "u:65534:r"}},
        {"0640 with a named user and a named group, in a directory with a default ACL",
         "inheriting/out.wav",
         {"-m", "u:65534:r,g:4321:rw"}},
        {"0640 without an ACL, in a directory with a default ACL", "inheriting/plain.wav", {"-b"}},
        {"a new name in a directory with a default ACL", "inheriting/new.wav", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        if (c.setfacl.empty()) {
            // What the kernel gives a new file there.
            ASSERT_EQ(0, test::run(dir.path(), {"touch", "inheriting/touched"}).status);
            expected = aclOf(file("inheriting/touched"));
        } else {
            test::writeFile(file(c.output), oldContent);
            ASSERT_EQ(0, chmod(file(c.output).c_str(), 0640));
            std::vector<std::string> command = {"setfacl"};
            command.insert(command.end(), c.setfacl.begin(), c.setfacl.end());
            command.push_back(c.output);
            ASSERT_EQ(0, test::run(dir.path(), command).status);
            expected = aclOf(file(c.output));
        }
        const test::RunResult result = test::runSorvex(dir.path(), {"in.ac3", c.output});
        EXPECT_EQ(0, result.status);
        EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file(c.output)));
        EXPECT_EQ(expected, aclOf(file(c.output)));
    }
}

// The input recognised whatever the view shows of it: through bindfs right
// after it was written (bindfs shows the old time for a second), through a
// FUSE file system that numbers files itself and rounds their times, and
// as a copy byte for byte on another file system. A file of its size there
// that differs in a block the comparison reads is not the input: here it
// is a stream, refused as no WAV file, and a WAV file is replaced.
TEST_F(OutputFile, InputIsKnownByItsBytesOnAnotherFileSystem)
{
    SKIP_UNLESS(test::runningAsRoot(), "mounting a tmpfs and FUSE file systems needs root");
    SKIP_UNLESS_INSTALLED(test::fusePythonReady(),
                          test::fusePython << " has no fusepy (python3-fusepy)");
    const std::string& python = test::fusePython;
    for (const char* sub : {"lower", "bindfs", "numbering", "tmpfs"}) {
        std::filesystem::create_directory(file(sub));
    }
    const test::Mount bindfs({"bindfs", file("lower"), file("bindfs")}, file("bindfs"));
    const test::Mount numbering({python, SORVEX_PASSTHROUGH_FILE_SYSTEM, file("lower"),
                                 file("numbering"), "own-inodes", "round-times"},
                                file("numbering"));
    const test::Mount tmpfs(test::tmpfs("4m", file("tmpfs")), file("tmpfs"));
    const bool viewMounted = test::unlessInstalled(bindfs.mounted(), "a FUSE view needs bindfs");
    ASSERT_TRUE(numbering.mounted());
    ASSERT_TRUE(tmpfs.mounted());
    // 200 frames: the first, the middle and the last 64 KiB apart.
    constexpr std::size_t frames = 200;
    const Bytes input = test::repeatFrame(frame, frames);
    const Bytes rewritten = test::repeatFrame(test::ac3Frame(test::k48k448, 7, true), frames);
    const Bytes inputWav = test::expectedWav(test::stereo448(frames), input);
    const Report report{48000, frames * 1792, 448000, frames * 1536, frames};
    test::writeFile(file("lower/in.ac3"), input);
    const auto changedAt = [&](std::size_t offset) {
        Bytes changed = input;
        changed[offset] ^= 0xFF;
        return changed;
    };
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        Bytes held;       // by the output in tmpfs; empty: the output is a view
        std::string line; // the last; empty: the conversion succeeds
    };
    const std::string isTheInput = "' is the input file\r\n";
    const std::string notAWav = "' exists and is not a WAV file\r\n";
    const Case cases[] = {
        {"output through a FUSE file system of its own numbers and times",
         "lower/in.ac3",
         "numbering/in.ac3",
         {},
         isTheInput},
        {"input through a FUSE file system of its own numbers and times",
         "numbering/in.ac3",
         "lower/in.ac3",
         {},
         isTheInput},
        {"a copy on another file system", "lower/in.ac3", "tmpfs/copy.ac3", input, isTheInput},
        {"a copy that differs in its last byte", "lower/in.ac3", "tmpfs/copy.ac3",
         changedAt(input.size() - 1), notAWav},
        {"a copy that differs in its middle byte", "lower/in.ac3", "tmpfs/copy.ac3",
         changedAt(input.size() / 2), notAWav},
        {"a copy that differs in its first byte", "lower/in.ac3", "tmpfs/copy.ac3", changedAt(0),
         notAWav},
        {"a copy that differs in the last byte of the first 64 KiB", "lower/in.ac3",
         "tmpfs/copy.ac3", changedAt(65535), notAWav},
        {"a copy that differs in the first byte of the last 64 KiB", "lower/in.ac3",
         "tmpfs/copy.ac3", changedAt(input.size() - 65536), notAWav},
        {"a WAV file of the input's size", "lower/in.ac3", "tmpfs/other.wav",
         test::concat({test::otherWav(), Bytes(input.size() - test::otherWav().size(), 0)}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.held.empty()) {
            test::writeFile(file(c.output), c.held);
        }
        const test::RunResult result = test::runSorvex(dir.path(), {c.input, c.output});
        if (c.line.empty()) {
            EXPECT_EQ(conversion(c.input, c.output, report), result.out);
            EXPECT_EQ(0, result.status);
            EXPECT_BYTES_EQ(inputWav, test::readFile(file(c.output)));
        } else {
            EXPECT_EQ(test::converting(c.input, c.output) + "Output file '" + c.output + c.line,
                      result.out);
            EXPECT_EQ(255, result.status);
            EXPECT_BYTES_EQ(c.held.empty() ? input : c.held, test::readFile(file(c.output)));
        }
        EXPECT_BYTES_EQ(input, test::readFile(file("lower/in.ac3")));
    }

    if (!viewMounted) {
        return; // the cases above ran; those through bindfs cannot
    }
    // bindfs shows what it last heard of a file for a second: emptied and
    // looked at, then written, the input looks empty there, which a name
    // that held nothing may be replaced as; asked past that cache, it is the
    // input.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("the view looked at while the input was empty");
        test::writeFile(file("lower/in.ac3"), {});
        struct stat empty {};
        ASSERT_EQ(0, stat(file("bindfs/in.ac3").c_str(), &empty));
        test::writeFile(file("lower/in.ac3"), input);
        const test::RunResult stale =
            test::runSorvex(dir.path(), {"lower/in.ac3", "bindfs/in.ac3"});
        EXPECT_EQ(test::converting("lower/in.ac3", "bindfs/in.ac3") + "Output file 'bindfs/in.ac3" +
                      isTheInput,
                  stale.out);
        EXPECT_BYTES_EQ(input, test::readFile(file("lower/in.ac3")));
    }
    // bindfs keeps what it last showed of a file for a second: rewritten
    // at its size, the input shows its old time there.
    struct stat shown {};
    ASSERT_EQ(0, stat(file("bindfs/in.ac3").c_str(), &shown));
    test::writeFile(file("lower/in.ac3"), rewritten);
    const test::RunResult result = test::runSorvex(dir.path(), {"lower/in.ac3", "bindfs/in.ac3"});
    EXPECT_EQ(test::converting("lower/in.ac3", "bindfs/in.ac3") + "Output file 'bindfs/in.ac3" +
                  isTheInput,
              result.out);
    EXPECT_EQ(255, result.status);
    EXPECT_BYTES_EQ(rewritten, test::readFile(file("lower/in.ac3")));
}

// A stop while the replacement's data is synced, the last long step before
// the rename: SIGKILL finds an unnamed file that has no name yet, and
// leaves nothing; SIGTERM removes the file, named or not. strace holds the
// program at its entry into fdatasync for seconds, whatever the load of the
// machine, and the stop comes once /proc shows it there.
TEST_F(OutputFile, StoppedWhileTheDataIsSyncedLeavesNothing)
{
    SKIP_UNLESS_INSTALLED(test::onPath("strace"), "holding the program in a call needs strace");
    std::string skipReason;
    const NamedTemporaryDirectory named(dir, skipReason);
    test::writeRepeated(file("in.ac3"), frame, 3000); // 5 MB
    std::filesystem::create_directory(file("plain"));
    struct Case {
        std::string directory;
        int signal;
    };
    const Case cases[] = {{"plain", SIGKILL}, {"plain", SIGTERM}, {"named", SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + ", " + strsignal(c.signal));
        if (c.directory == "named" && !test::unlessInstalled(named.usable(), skipReason)) {
            continue;
        }
        const std::string output = c.directory + "/out.wav";
        test::writeFile(file(output), oldContent);
        // LeakSanitizer, in a sanitized build, cannot work under a tracer.
        test::Child tracer(dir.path(),
                           {"sh", "-c",
                            "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" exec strace -f -qq -o "
                            "/dev/null -e trace=fdatasync -e inject=fdatasync:delay_enter=3000000 "
                            "\"$0\" in.ac3 " +
                                output,
                            test::sorvexExecutable()});
        // The program is the tracer's child that runs the executable (strace
        // may start others of its own first).
        const auto traced = [&]() -> long {
            std::ifstream children("/proc/" + std::to_string(tracer.id()) + "/task/" +
                                   std::to_string(tracer.id()) + "/children");
            for (long pid = -1; children >> pid;) {
                std::error_code gone;
                if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone) ==
                    test::sorvexExecutable()) {
                    return pid;
                }
            }
            return -1;
        };
        long program = -1;
        while (program < 0 && running(tracer)) {
            program = traced();
        }
        ASSERT_LT(0, program);
        bool inside = false;
        while (!inside && running(tracer)) {
            std::ifstream call("/proc/" + std::to_string(program) + "/syscall");
            long number = -1;
            inside = call >> number && number == SYS_fdatasync;
        }
        ASSERT_TRUE(inside) << "the sync was never reached";
        ASSERT_EQ(0, kill(static_cast<pid_t>(program), c.signal));
        const test::RunResult result = tracer.wait();
        EXPECT_EQ(128 + c.signal, result.status);
        EXPECT_BYTES_EQ(oldContent, test::readFile(file(output)));
        EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries(c.directory));
    }
}

// A directory that cannot be synced after the rename: the new file stands
// under the name, and the run says it may not survive a power cut with the
// write-failure line. A new name is not synced, and converts.
TEST_F(OutputFile, FailedSyncOfTheDirectoryIsAWriteFailure)
{
    SKIP_UNLESS(test::runningAsRoot() && access("/dev/fuse", R_OK | W_OK) == 0,
                "a FUSE file system needs root and /dev/fuse");
    SKIP_UNLESS_INSTALLED(test::fusePythonReady(),
                          test::fusePython << " has no fusepy (python3-fusepy)");
    const std::string& python = test::fusePython;
    std::filesystem::create_directory(file("source"));
    std::filesystem::create_directory(file("failing"));
    const test::Mount failing({python, SORVEX_PASSTHROUGH_FILE_SYSTEM, file("source"),
                               file("failing"), "failing-directory-sync"},
                              file("failing"));
    ASSERT_TRUE(failing.mounted());
    test::writeFile(file("in.ac3"), threeFrames);
    test::writeFile(file("source/out.wav"), oldContent);
    const test::RunResult replaced = test::runSorvex(dir.path(), {"in.ac3", "failing/out.wav"});
    EXPECT_EQ(conversion("in.ac3", "failing/out.wav", threeFramesReport) +
                  "Impossible to write output file 'failing/out.wav'\r\n"
                  "Reason: Input/output error\r\n",
              replaced.out);
    EXPECT_EQ(255, replaced.status);
    EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("source/out.wav")));

    const test::RunResult created = test::runSorvex(dir.path(), {"in.ac3", "failing/new.wav"});
    EXPECT_EQ(conversion("in.ac3", "failing/new.wav", threeFramesReport), created.out);
    EXPECT_EQ(0, created.status);
    EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("source/new.wav")));
    EXPECT_EQ((std::vector<std::string>{"new.wav", "out.wav"}), entries("source"));
}

// A link, to a file or to nothing yet, is followed under the kernel's rule
// for links in sticky directories (fs.protected_symlinks, 1 for the program
// alone), as the shell's redirection would follow it: the follower's own
// link and the directory owner's are followed, and so is any link in a
// sticky directory that not everyone may write to; another user's link in
// a sticky directory anyone may write to is not. At 0 every link is
// followed.
TEST_F(OutputFile, LinksInStickyDirectories)
{
    SKIP_UNLESS(test::runningAsRoot(), "other users, their links and a mount namespace need root");
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    test::writeFile(file("in.ac3"), threeFrames);
    ASSERT_EQ(0, mkdir(file("targets").c_str(), 0777));
    ASSERT_EQ(0, chmod(file("targets").c_str(), 0777));
    const std::vector<std::string> follower = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--groups=4321"};
    struct Case {
        const char* what;
        mode_t mode; // of the sticky directory
        uid_t directoryOwner;
        uid_t linkOwner;
        bool targetExists;
        int level; // of fs.protected_symlinks
        bool followed;
    };
    const Case cases[] = {
        {"the follower's own link", 01777, 0, 65534, false, 1, true},
        {"the directory owner's link", 01777, 4320, 4320, false, 1, true},
        {"another user's link, in a directory only its group may write to", 01775, 0, 4320, false,
         1, true},
        {"another user's link, in a directory anyone may write to", 01777, 0, 4320, false, 1,
         false},
        {"another user's link to a file, in a directory anyone may write to", 01777, 0, 4320, true,
         1, false},
        {"another user's link, the protection off", 01777, 0, 4320, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.targetExists) {
            test::writeFile(file("targets/t.wav"), oldContent);
            ASSERT_EQ(0, chmod(file("targets/t.wav").c_str(), 0666));
        }
        const std::string sticky = file("sticky");
        ASSERT_EQ(0, mkdir(sticky.c_str(), 0700));
        ASSERT_EQ(0, chown(sticky.c_str(), c.directoryOwner, 4321));
        ASSERT_EQ(0, chmod(sticky.c_str(), c.mode));
        const std::string owner = std::to_string(c.linkOwner);
        ASSERT_EQ(0,
                  test::run(sticky, {"setpriv", "--reuid=" + owner, "--regid=" + owner,
                                     "--groups=4321", "ln", "-s", file("targets/t.wav"), "out.wav"})
                      .status);
        std::vector<std::string> argv = follower;
        argv.insert(argv.end(), {test::sorvexExecutable(), file("in.ac3"), "out.wav"});
        const test::RunResult result = test::run(
            sticky, test::withProtection("protected_symlinks", c.level, file("setting"), argv));
        if (c.followed) {
            EXPECT_EQ(conversion(file("in.ac3"), "out.wav", threeFramesReport), result.out);
            EXPECT_EQ(0, result.status);
            EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("targets/t.wav")));
        } else {
            EXPECT_EQ(test::converting(file("in.ac3"), "out.wav") +
                          "Impossible to open output file 'out.wav'\r\n"
                          "Reason: Permission denied\r\n",
                      result.out);
            EXPECT_EQ(255, result.status);
            if (c.targetExists) {
                EXPECT_BYTES_EQ(oldContent, test::readFile(file("targets/t.wav")));
            } else {
                EXPECT_FALSE(test::fileExists(file("targets/t.wav")));
            }
        }
        EXPECT_TRUE(std::filesystem::is_symlink(sticky + "/out.wav"));
        std::filesystem::remove_all(sticky);
        std::filesystem::remove(file("targets/t.wav"));
    }
}

// What takes the name while a run reads its input from a FIFO that pauses
// is examined before anything replaces it: a text file written in place, a
// text file moved over, a text file made under a name that was free, a FIFO
// moved over. Each stays as it is, of its kind, with the line and 255, and
// nothing is left; a WAV file of another run's that took a free name is
// replaced. In a directory where the name is exchanged and the file that
// comes out checked, and in one of a file system that takes no flags of
// renameat2 (FUSE), where the name is looked at again just before the
// rename.
TEST_F(OutputFile, WhatTakesTheNameDuringTheRunIsExamined)
{
    std::string skipReason;
    const NamedTemporaryDirectory named(dir, skipReason);
    std::filesystem::create_directory(file("plain"));
    const Bytes text = {'t', 'e', 'x', 't', '\n'};
    struct Case {
        const char* what;
        bool existing; // a WAV file under the name at the start
        // What the test does to the name in the pause.
        void (*change)(const std::string& name, const std::string& aside, const Bytes& text);
        bool fifo;    // what took the name is a FIFO
        bool another; // it is another run's WAV file, which is replaced
    };
    const Case cases[] = {
        {"a text file written in place", true,
         [](const std::string& name, const std::string&, const Bytes& text) {
             test::writeFile(name, text);
         },
         false, false},
        {"a text file moved over", true,
         [](const std::string& name, const std::string& aside, const Bytes& text) {
             test::writeFile(aside, text);
             std::filesystem::rename(aside, name);
         },
         false, false},
        {"a text file made under a free name", false,
         [](const std::string& name, const std::string&, const Bytes& text) {
             test::writeFile(name, text);
         },
         false, false},
        {"a FIFO moved over", true,
         [](const std::string& name, const std::string& aside, const Bytes&) {
             ASSERT_TRUE(test::makeFifo(aside));
             std::filesystem::rename(aside, name);
         },
         true, false},
        {"another run's WAV file under a free name", false,
         [](const std::string& name, const std::string&, const Bytes&) {
             test::writeFile(name, test::otherWav("another run's"));
         },
         false, true},
    };
    for (const std::string directory : {"plain", "named"}) {
        if (directory == "named" && !test::unlessInstalled(named.usable(), skipReason)) {
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(directory + ": " + c.what);
            const std::string output = directory + "/out.wav";
            if (c.existing) {
                test::writeFile(file(output), oldContent);
            }
            ASSERT_TRUE(test::makeFifo(file("in.fifo")));
            test::Child child(dir.path(), {test::sorvexExecutable(), "in.fifo", output});
            {
                // Opened once the run opens it; the run examines the output
                // and makes its temporary file before it reads.
                std::ofstream input(file("in.fifo"), std::ios::binary);
                const std::string inside = file(directory) + "/";
                std::vector<std::string> files;
                const auto made = [&] {
                    return std::any_of(files.begin(), files.end(), [&](const std::string& name) {
                        std::error_code unread;
                        return std::filesystem::read_symlink(name, unread)
                                   .string()
                                   .rfind(inside, 0) == 0;
                    });
                };
                while (filesWrittenBy(child, files) && !made()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ASSERT_TRUE(made()) << "no temporary file was made";
                c.change(file(output), file(directory + "/aside"), text);
                input.write(reinterpret_cast<const char*>(threeFrames.data()),
                            static_cast<std::streamsize>(threeFrames.size()));
            }
            const test::RunResult result = child.wait();
            if (c.another) {
                EXPECT_EQ(conversion("in.fifo", output, threeFramesReport), result.out);
                EXPECT_EQ(0, result.status);
                EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file(output)));
            } else {
                EXPECT_EQ(conversion("in.fifo", output, threeFramesReport) + "Output file '" +
                              output + "' exists and is not a WAV file\r\n",
                          result.out);
                EXPECT_EQ(255, result.status);
                struct stat status {};
                ASSERT_EQ(0, lstat(file(output).c_str(), &status));
                EXPECT_EQ(c.fifo, S_ISFIFO(status.st_mode));
                if (!c.fifo) {
                    EXPECT_BYTES_EQ(text, test::readFile(file(output)));
                }
            }
            EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries(directory));
            std::filesystem::remove(file(output));
            std::filesystem::remove(file("in.fifo"));
        }
    }
}

// Many runs onto one name at once, on a FUSE file system and on this one:
// each replaces what another left there, or takes the free name, and all
// of them succeed; the name holds a whole WAV file, and nothing is left.
TEST_F(OutputFile, ConcurrentRunsOntoOneNameAllSucceed)
{
    std::string skipReason;
    const NamedTemporaryDirectory named(dir, skipReason);
    std::filesystem::create_directory(file("plain"));
    test::writeFile(file("in.ac3"), threeFrames);
    constexpr int runs = 200;
    for (const std::string directory : {"plain", "named"}) {
        SCOPED_TRACE(directory);
        if (directory == "named" && !test::unlessInstalled(named.usable(), skipReason)) {
            continue;
        }
        const std::string output = directory + "/out.wav";
        std::vector<std::unique_ptr<test::Child>> children;
        children.reserve(runs);
        for (int run = 0; run < runs; ++run) {
            children.push_back(std::make_unique<test::Child>(
                dir.path(), std::vector<std::string>{test::sorvexExecutable(), "in.ac3", output}));
        }
        int failed = 0;
        for (const auto& child : children) {
            const test::RunResult result = child->wait();
            if (result.status != 0) {
                ++failed;
                ADD_FAILURE() << lastLines(result.out, 2);
            }
        }
        EXPECT_EQ(0, failed);
        EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file(output)));
        EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries(directory));
    }
}

// fs.protected_regular (for the program alone): root does not replace
// another user's file in a sticky directory anyone may write to (at 1 and
// 2), or that its group may write to (at 2), as the shell's `>` would not
// open it; the directory owner's file, or any at 0, is replaced.
TEST_F(OutputFile, ProtectedRegularFilesInStickyDirectories)
{
    SKIP_UNLESS(test::runningAsRoot(), "other users' files and a mount namespace need root");
    test::writeFile(file("in.ac3"), threeFrames);
    struct Case {
        const char* what;
        int level;
        mode_t mode; // of the sticky directory, owned by 4321
        uid_t fileOwner;
        bool replaced;
    };
    const Case cases[] = {
        {"another user's file, anyone may write, at 1", 1, 01777, 4320, false},
        {"another user's file, anyone may write, at 2", 2, 01777, 4320, false},
        {"another user's file, its group may write, at 1", 1, 01775, 4320, true},
        {"another user's file, its group may write, at 2", 2, 01775, 4320, false},
        {"the directory owner's file, at 2", 2, 01777, 4321, true},
        {"another user's file, at 0", 0, 01777, 4320, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sticky = file("sticky");
        ASSERT_EQ(0, mkdir(sticky.c_str(), 0700));
        ASSERT_EQ(0, chown(sticky.c_str(), 4321, 4321));
        ASSERT_EQ(0, chmod(sticky.c_str(), c.mode));
        test::writeFile(sticky + "/out.wav", oldContent);
        ASSERT_EQ(0, chown((sticky + "/out.wav").c_str(), c.fileOwner, c.fileOwner));
        ASSERT_EQ(0, chmod((sticky + "/out.wav").c_str(), 0666));
        const test::RunResult result =
            test::run(dir.path(),
                      test::withProtection("protected_regular", c.level, file("setting"),
                                           {test::sorvexExecutable(), "in.ac3", "sticky/out.wav"}));
        if (c.replaced) {
            EXPECT_EQ(conversion("in.ac3", "sticky/out.wav", threeFramesReport), result.out);
            EXPECT_EQ(0, result.status);
            EXPECT_BYTES_EQ(threeFramesWav, test::readFile(sticky + "/out.wav"));
        } else {
            EXPECT_EQ(test::converting("in.ac3", "sticky/out.wav") +
                          "Impossible to open output file 'sticky/out.wav'\r\n"
                          "Reason: Permission denied\r\n",
                      result.out);
            EXPECT_EQ(255, result.status);
            EXPECT_BYTES_EQ(oldContent, test::readFile(sticky + "/out.wav"));
        }
        EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries("sticky"));
        std::filesystem::remove_all(sticky);
    }
}

// A step of the attributes that fails, through a FUSE file system whose
// changes of mode or owner fail: the write-failure line with the system's
// reason, 255, the old output kept and nothing left; a new name the same.
TEST_F(OutputFile, FailedAttributeStepIsAWriteFailure)
{
    SKIP_UNLESS(test::runningAsRoot() && access("/dev/fuse", R_OK | W_OK) == 0,
                "a FUSE file system needs root and /dev/fuse");
    SKIP_UNLESS_INSTALLED(test::fusePythonReady(),
                          test::fusePython << " has no fusepy (python3-fusepy)");
    test::writeFile(file("in.ac3"), threeFrames);
    struct Case {
        const char* what;
        const char* option;
        bool existing;
        uid_t owner; // of the existing output
    };
    const Case cases[] = {
        {"the mode, replacing a file", "failing-chmod", true, 0},
        {"the mode, a new name", "failing-chmod", false, 0},
        {"the owner root keeps", "failing-chown", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directory(file("source"));
        std::filesystem::create_directory(file("failing"));
        if (c.existing) {
            test::writeFile(file("source/out.wav"), oldContent);
            ASSERT_EQ(0, chown(file("source/out.wav").c_str(), c.owner, c.owner));
        }
        {
            const test::Mount failing({test::fusePython, SORVEX_PASSTHROUGH_FILE_SYSTEM,
                                       file("source"), file("failing"), c.option},
                                      file("failing"));
            ASSERT_TRUE(failing.mounted());
            const test::RunResult result =
                test::runSorvex(dir.path(), {"in.ac3", "failing/out.wav"});
            EXPECT_EQ(conversion("in.ac3", "failing/out.wav", threeFramesReport) +
                          "Impossible to write output file 'failing/out.wav'\r\n"
                          "Reason: Input/output error\r\n",
                      result.out);
            EXPECT_EQ(255, result.status);
        }
        if (c.existing) {
            EXPECT_BYTES_EQ(oldContent, test::readFile(file("source/out.wav")));
            EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries("source"));
        } else {
            EXPECT_TRUE(entries("source").empty());
        }
        std::filesystem::remove_all(file("source"));
        std::filesystem::remove_all(file("failing"));
    }
}

// An append-only or immutable directory, where nothing could be removed or
// replaced, or made: found before anything is written, with the line and
// the system's reason; nothing is made there.
TEST_F(OutputFile, AppendOnlyOrImmutableDirectoryIsRefused)
{
    SKIP_UNLESS(test::runningAsRoot(), "chattr needs root");
    test::writeFile(file("in.ac3"), threeFrames);
    for (const char* attribute : {"+a", "+i"}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(attribute) +
                         (existing ? ", over a WAV file" : ", a new name"));
            std::filesystem::create_directory(file("locked"));
            if (existing) {
                test::writeFile(file("locked/out.wav"), oldContent);
            }
            const bool set = test::run("/", {"chattr", attribute, file("locked")}).status == 0;
            SKIP_UNLESS(set, "chattr " << attribute << " does not work here");
            struct Unlocked {
                std::string path;
                ~Unlocked() { test::run("/", {"chattr", "-a", "-i", path}); }
            } unlock{file("locked")};
            const test::RunResult result =
                test::runSorvex(dir.path(), {"in.ac3", "locked/out.wav"});
            EXPECT_EQ(test::converting("in.ac3", "locked/out.wav") +
                          "Impossible to open output file 'locked/out.wav'\r\n"
                          "Reason: Operation not permitted\r\n",
                      result.out);
            EXPECT_EQ(255, result.status);
            EXPECT_EQ(existing ? std::vector<std::string>{"out.wav"} : std::vector<std::string>{},
                      entries("locked"));
            if (existing) {
                EXPECT_BYTES_EQ(oldContent, test::readFile(file("locked/out.wav")));
            }
            test::run("/", {"chattr", "-a", "-i", file("locked")});
            std::filesystem::remove_all(file("locked"));
        }
    }
}

// A read-only file system, as the system words it after the line.
TEST_F(OutputFile, ReadOnlyFileSystemSaysSo)
{
    std::filesystem::create_directory(file("ro"));
    const test::Mount readOnly({"mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", file("ro")},
                               file("ro"));
    SKIP_UNLESS(readOnly.mounted(), "mounting a tmpfs needs root");
    test::writeFile(file("in.ac3"), threeFrames);
    const test::RunResult result = test::runSorvex(dir.path(), {"in.ac3", "ro/out.wav"});
    EXPECT_EQ(test::converting("in.ac3", "ro/out.wav") +
                  "Impossible to open output file 'ro/out.wav'\r\n"
                  "Reason: Read-only file system\r\n",
              result.out);
    EXPECT_EQ(255, result.status);
}

// An input whose size the system claims but cannot give (a sysfs file
// shows 4096 bytes and holds a few), beside an output of that size on
// another file system: the comparison of their bytes ends at the input's
// end, and the run ends.
TEST_F(OutputFile, ComparisonEndsWhereTheInputDoes)
{
    const std::string input = "/sys/devices/system/cpu/possible";
    struct stat status {};
    SKIP_UNLESS(stat(input.c_str(), &status) == 0 && status.st_size == 4096,
                input << " shows no size of 4096 here");
    test::writeFile(file("out.wav"), test::junk(4096));
    const test::RunResult result =
        test::run(dir.path(), {"timeout", "60", test::sorvexExecutable(), input, "out.wav"});
    EXPECT_EQ(test::converting(input, "out.wav") +
                  "Output file 'out.wav' exists and is not a WAV file\r\n",
              result.out);
    EXPECT_EQ(255, result.status) << "124: it hung";
}

// A directory that the user may write to and search but not read can be
// opened only as a place, which cannot be synced: a file replaced there
// converts all the same (its data was synced before the rename).
TEST_F(OutputFile, DirectoryThatCannotBeReadTakesTheOutput)
{
    SKIP_UNLESS(test::runningAsRoot(), "running as another user needs root");
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    test::writeFile(file("in.ac3"), threeFrames);
    ASSERT_EQ(0, mkdir(file("unreadable").c_str(), 0700));
    test::writeFile(file("unreadable/out.wav"), oldContent);
    ASSERT_EQ(0, chown(file("unreadable/out.wav").c_str(), 65534, 65534));
    ASSERT_EQ(0, chown(file("unreadable").c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(file("unreadable").c_str(), 0300));
    const test::RunResult result =
        test::run(dir.path(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               test::sorvexExecutable(), "in.ac3", "unreadable/out.wav"});
    EXPECT_EQ(conversion("in.ac3", "unreadable/out.wav", threeFramesReport), result.out);
    EXPECT_EQ(0, result.status);
    EXPECT_BYTES_EQ(threeFramesWav, test::readFile(file("unreadable/out.wav")));
}

// The output opened for the comparison of its bytes with the input's is a
// FIFO after all, as one moved there after the name was examined would be:
// a FUSE file system shows it as a regular file of the input's size, and
// opens what the program asks for, as it asks. Opened without waiting for a
// writer, it is read, which fails (a FIFO takes no position), and the run
// ends; it is never replaced.
TEST_F(OutputFile, FifoTakenForAFileIsNeverWaitedFor)
{
    SKIP_UNLESS(test::runningAsRoot() && access("/dev/fuse", R_OK | W_OK) == 0,
                "a FUSE file system needs root and /dev/fuse");
    SKIP_UNLESS_INSTALLED(test::fusePythonReady(),
                          test::fusePython << " has no fusepy (python3-fusepy)");
    test::writeFile(file("in.ac3"), threeFrames);
    std::filesystem::create_directory(file("source"));
    std::filesystem::create_directory(file("shown"));
    ASSERT_TRUE(test::makeFifo(file("source/out.wav")));
    {
        const test::Mount shown({test::fusePython, SORVEX_PASSTHROUGH_FILE_SYSTEM, file("source"),
                                 file("shown"),
                                 "fifos-as-files=" + std::to_string(threeFrames.size())},
                                file("shown"));
        ASSERT_TRUE(shown.mounted());
        // Should the file system be left waiting on the FIFO, a writer lets
        // it go, so that it can be unmounted.
        struct Release {
            std::string fifo;
            ~Release()
            {
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    close(fd);
                }
            }
        } release{file("source/out.wav")};
        const test::RunResult result =
            test::run(dir.path(), {"timeout", "-s", "KILL", "30", test::sorvexExecutable(),
                                   "in.ac3", "shown/out.wav"});
        EXPECT_EQ(test::converting("in.ac3", "shown/out.wav") +
                      "Impossible to open output file 'shown/out.wav'\r\n"
                      "Reason: Illegal seek\r\n",
                  result.out);
        EXPECT_EQ(255, result.status) << "137: it waited";
    }
    struct stat status {};
    ASSERT_EQ(0, lstat(file("source/out.wav").c_str(), &status));
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ((std::vector<std::string>{"out.wav"}), entries("source"));
}

} // namespace
} // namespace sorvex
