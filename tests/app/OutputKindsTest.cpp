// Every kind of output against every kind of stream, through the executable:
// whichever way the data is written (gathered writes into a file, a pipe or
// standard output, one pass or two), each output receives the same bytes.
#include "support/ExpectedConsole.h"
#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/Mount.h"
#include "support/Run.h"
#include "support/Skip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex {
namespace {

using test::Bytes;
using test::concat;
using test::repeatFrame;

struct Stream {
    const char* name;
    Bytes input;
    test::Report report;
    Bytes wav; // what a complete conversion writes
};

std::vector<Stream> streams()
{
    const Bytes frame = test::ac3Frame(test::k48k448, 2, false);
    const Bytes frame44 = test::ac3Frame(test::k44k384Odd, 2, false);
    const Bytes small = test::ac3Frame(test::k48k32, 2, false);
    const Bytes cut(frame.begin(), frame.begin() + 700);
    std::vector<Stream> all;
    // 100 frames: one run, long enough to be copied inside the kernel.
    all.push_back({"clean",
                   repeatFrame(frame, 100),
                   {48000, 179200, 448000, 153600, 100},
                   test::expectedWav(test::stereo448(100), repeatFrame(frame, 100))});
    // Longer than the kernel's pipe holds at once.
    all.push_back({"long clean",
                   repeatFrame(frame, 700),
                   {48000, 1254400, 448000, 1075200, 700},
                   test::expectedWav(test::stereo448(700), repeatFrame(frame, 700))});
    // Junk before every frame: one short run per frame, gathered.
    all.push_back({"dirty",
                   repeatFrame(concat({test::junk(64), frame}), 200),
                   {48000, 358400, 448000, 307200, 200},
                   test::expectedWav(test::stereo448(200), repeatFrame(frame, 200))});
    all.push_back(
        {"truncated",
         concat({repeatFrame(frame, 100), cut}),
         {48000, 179900, 448000, 155136, 101},
         test::expectedWav(test::stereo448(101), concat({repeatFrame(frame, 100), cut}))});
    // Long runs on both sides of a frame of another rate.
    all.push_back({"mixed rates",
                   concat({repeatFrame(frame, 50), frame44, repeatFrame(frame, 60)}),
                   {48000, 197120, 448000, 168960, 111, 1},
                   test::expectedWav(test::stereo448(110), repeatFrame(frame, 110))});
    // E-AC-3 with a dependent substream after every frame.
    const Bytes independent = test::eac3Frame({0, 0, 0, 3, 1024}, 7, true);
    const Bytes dependent = test::eac3Frame({1, 0, 0, 3, 512}, 6, false);
    const Bytes eac3 = repeatFrame(concat({independent, dependent}), 300);
    all.push_back({"E-AC-3",
                   eac3,
                   {48000, 300 * 1536, 384000, 300 * 1536, 600},
                   test::expectedWav({6, 48000, 48000, 1, 0x3F, 300 * 1536, 1536, true}, eac3)});
    // More short runs than one gathered write takes.
    all.push_back(
        {"small dirty frames",
         repeatFrame(concat({small, {0x00}}), 3000),
         {48000, 384000, 32000, 4608000, 3000},
         test::expectedWav({2, 48000, 4000, 128, 0x3, 4608000}, repeatFrame(small, 3000))});
    return all;
}

class OutputKinds : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }

    // The run, and the bytes the output received.
    struct Written {
        test::RunResult run;
        Bytes bytes;
    };

    Written toFile(const std::string& output) const
    {
        Written written{test::runSorvex(dir.path(), {"in.ac3", output}), {}};
        if (test::fileExists(file(output))) {
            written.bytes = test::readFile(file(output));
            std::filesystem::remove(file(output));
        }
        return written;
    }

    Written toFifo() const
    {
        const std::string fifo = file("fifo");
        EXPECT_EQ(0, mkfifo(fifo.c_str(), 0600));
        test::Child reader(dir.path(), {"sh", "-c", "cat fifo > received"});
        Written written{test::runSorvex(dir.path(), {"in.ac3", "fifo"}), {}};
        reader.wait();
        written.bytes = test::readFile(file("received"));
        std::filesystem::remove(fifo);
        std::filesystem::remove(file("received"));
        return written;
    }

    Written toStandardOutput() const
    {
        Written written{test::runSorvex(dir.path(), {"in.ac3", "/dev/stdout"}), {}};
        written.bytes.assign(written.run.out.begin(), written.run.out.end());
        written.run.out = written.run.err; // the console, moved out of the way
        return written;
    }

    // Standard output opened for appending, behind bytes already there.
    Written appendedToStandardOutput() const
    {
        test::writeFile(file("appended"), {'h', 'e', 'a', 'd'});
        Written written{
            test::run(dir.path(), {"sh", "-c", "exec \"$0\" in.ac3 /dev/stdout >> appended",
                                   test::sorvexExecutable()}),
            {}};
        const Bytes all = test::readFile(file("appended"));
        if (all.size() >= 4 && Bytes(all.begin(), all.begin() + 4) == Bytes{'h', 'e', 'a', 'd'}) {
            written.bytes.assign(all.begin() + 4, all.end());
        }
        written.run.out = written.run.err;
        std::filesystem::remove(file("appended"));
        return written;
    }

    test::TempDir dir;
};

TEST_F(OutputKinds, EveryOutputGetsTheSameBytes)
{
    for (const Stream& stream : streams()) {
        SCOPED_TRACE(stream.name);
        test::writeFile(file("in.ac3"), stream.input);
        struct Output {
            const char* what;
            std::string name; // as given on the command line
            Written written;
        };
        std::vector<Output> outputs;
        outputs.push_back({"a regular file", "out.wav", toFile("out.wav")});
        outputs.push_back({"a FIFO with a reader", "fifo", toFifo()});
        outputs.push_back({"standard output, a pipe", "/dev/stdout", toStandardOutput()});
        outputs.push_back(
            {"standard output, appending to a file", "/dev/stdout", appendedToStandardOutput()});
        for (const Output& output : outputs) {
            SCOPED_TRACE(output.what);
            EXPECT_EQ(0, output.written.run.status);
            EXPECT_EQ(test::conversion("in.ac3", output.name, stream.report),
                      output.written.run.out);
            EXPECT_BYTES_EQ(stream.wav, output.written.bytes);
        }

        const test::RunResult null = test::runSorvex(dir.path(), {"in.ac3", "/dev/null"});
        EXPECT_EQ(0, null.status);
        EXPECT_EQ(test::conversion("in.ac3", "/dev/null", stream.report), null.out);

        const test::RunResult full = test::runSorvex(dir.path(), {"in.ac3", "/dev/full"});
        EXPECT_EQ(255, full.status);
        EXPECT_EQ(test::conversion("in.ac3", "/dev/full", stream.report) +
                      "Impossible to write output file '/dev/full'\r\n"
                      "Reason: No space left on device\r\n",
                  full.out);
    }
}

// Inputs that cannot be positioned, a pipe and a FIFO, read once into a
// file: the same bytes as from the file itself. Where the output must have
// its headers first, the input is refused as it cannot be positioned.
TEST_F(OutputKinds, EveryInputGivesTheSameBytes)
{
    for (const Stream& stream : streams()) {
        SCOPED_TRACE(stream.name);
        test::writeFile(file("in.ac3"), stream.input);
        struct Input {
            const char* what;
            std::string name; // as given on the command line
            std::string script;
        };
        const Input inputs[] = {
            {"a pipe as standard input", "/dev/stdin", "cat in.ac3 | \"$0\" /dev/stdin out.wav"},
            // Each read gets what the pipe holds so far: a few bytes at a time.
            {"a pipe written a byte at a time", "/dev/stdin",
             "dd if=in.ac3 bs=1 status=none | \"$0\" /dev/stdin out.wav"},
            {"a FIFO", "fifo",
             "mkfifo fifo && { cat in.ac3 > fifo & } && \"$0\" fifo out.wav; s=$?; wait; exit $s"},
        };
        for (const Input& input : inputs) {
            SCOPED_TRACE(input.what);
            const test::RunResult result =
                test::run(dir.path(), {"sh", "-c", input.script, test::sorvexExecutable()});
            EXPECT_EQ(0, result.status);
            EXPECT_EQ(test::conversion(input.name, "out.wav", stream.report), result.out);
            EXPECT_BYTES_EQ(stream.wav, test::readFile(file("out.wav")));
            std::filesystem::remove(file("out.wav"));
            std::filesystem::remove(file("fifo"));
        }
    }
    // The null device keeps nothing: read once into it, the stream is
    // walked and told as into a file.
    const test::RunResult null =
        test::run(dir.path(), {"sh", "-c", "cat in.ac3 | \"$0\" /dev/stdin /dev/null",
                               test::sorvexExecutable()});
    EXPECT_EQ(0, null.status);
    EXPECT_EQ(test::conversion("/dev/stdin", "/dev/null", streams().back().report), null.out);
    // A device that keeps what it is given (here /dev/zero stands for one)
    // gets the headers first, which a pipe cannot give.
    const test::RunResult neither =
        test::run(dir.path(), {"sh", "-c", "cat in.ac3 | \"$0\" /dev/stdin /dev/zero",
                               test::sorvexExecutable()});
    EXPECT_EQ(255, neither.status);
    EXPECT_EQ(test::converting("/dev/stdin", "/dev/zero") +
                  "Input file '/dev/stdin' is a pipe and output file '/dev/zero' is not a file: "
                  "name an output file\r\n",
              neither.out);
}

// A file system of another kind, large enough for every stream.
TEST_F(OutputKinds, AFileOnTmpfsGetsTheSameBytes)
{
    const std::string tmpfs = file("tmpfs");
    ASSERT_EQ(0, mkdir(tmpfs.c_str(), 0700));
    const test::Mount scratch(test::tmpfs("16m", tmpfs), tmpfs);
    SKIP_UNLESS(scratch.mounted(), "mounting a tmpfs needs root");
    for (const Stream& stream : streams()) {
        SCOPED_TRACE(stream.name);
        test::writeFile(file("in.ac3"), stream.input);
        const Written written = toFile("tmpfs/out.wav");
        EXPECT_EQ(0, written.run.status);
        EXPECT_EQ(test::conversion("in.ac3", "tmpfs/out.wav", stream.report), written.run.out);
        EXPECT_BYTES_EQ(stream.wav, written.bytes);
    }
}

// The lines that say what to do, through a shell: standard output closed,
// or one that takes nothing (its lines then go to standard error, and a
// name of standard output's is refused); an output name derived from
// standard input, which no file has; a pipe into a device.
TEST_F(OutputKinds, LinesThatSayWhatToDo)
{
    const Bytes input = test::repeatFrame(test::ac3Frame(test::k48k448), 3);
    const test::Report report{48000, 3 * 1792, 448000, 3 * 1536, 3};
    test::writeFile(file("in.ac3"), input);
    struct Case {
        const char* what;
        std::string script;
        std::string out; // standard output
        std::string err; // standard error
        int status;
    };
    const Case cases[] = {
        {"standard output closed, written to a file", "exec \"$0\" in.ac3 out.wav >&-", "",
         test::conversion("in.ac3", "out.wav", report), 0},
        {"standard output closed, and named as the output", "exec \"$0\" in.ac3 /dev/stdout >&-",
         "",
         test::converting("in.ac3", "/dev/stdout") +
             "Impossible to open output file '/dev/stdout'\r\nReason: Bad file descriptor\r\n",
         255},
        {"standard output that takes nothing", "exec \"$0\" in.ac3 out.wav >/dev/full", "",
         test::conversion("in.ac3", "out.wav", report), 0},
        {"no output name for standard input", "cat in.ac3 | \"$0\" /dev/stdin",
         test::banner + "Input file '/dev/stdin' is not a file: name the output file\r\n", "", 255},
        {"no output name for a FIFO", "mkfifo fifo && exec \"$0\" fifo",
         test::banner + "Input file 'fifo' is not a file: name the output file\r\n", "", 255},
        // A device that keeps what it is given (/dev/zero stands for one);
        // into the null device, which keeps nothing, a pipe converts.
        {"a pipe into a device", "cat in.ac3 | \"$0\" /dev/stdin /dev/zero",
         test::converting("/dev/stdin", "/dev/zero") +
             "Input file '/dev/stdin' is a pipe and output file '/dev/zero' is not a file: name "
             "an output file\r\n",
         "", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::RunResult result =
            test::run(dir.path(), {"sh", "-c", c.script, test::sorvexExecutable()});
        EXPECT_EQ(c.out, result.out);
        EXPECT_EQ(c.err, result.err);
        EXPECT_EQ(c.status, result.status);
        if (c.status == 0) {
            EXPECT_BYTES_EQ(test::expectedWav(test::stereo448(3), input),
                            test::readFile(file("out.wav")));
        }
        EXPECT_FALSE(test::fileExists("/dev/stdin.wav"));
        EXPECT_FALSE(test::fileExists(file("fifo.wav")));
        std::filesystem::remove(file("out.wav"));
        std::filesystem::remove(file("fifo"));
    }
}

} // namespace
} // namespace sorvex
