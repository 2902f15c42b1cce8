// How the passes copy, through the executable: writes that a slow reader
// takes in small parts go on where they stopped, and the memory the run
// holds does not grow with the input.
#include "support/ExpectedConsole.h"
#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/HeldFifo.h"
#include "support/Run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace sorvex {
namespace {

using test::Bytes;

const Bytes frame = test::ac3Frame(test::k48k448, 2, false);
// 64 junk bytes before every frame: the frames are gathered into writes.
const Bytes dirtyUnit = test::concat({test::junk(64), frame});

class Copying : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }

    test::TempDir dir;
};

// A FIFO read 4 KiB at a time, the run stopped and continued after each
// read: every gathered write that a stop cuts short goes on from the byte
// where it stopped, mostly inside a frame.
TEST_F(Copying, GatheredWritesCutShortGoOnWhereTheyStopped)
{
    constexpr std::uint32_t frames = 600;
    test::writeRepeated(file("in.ac3"), dirtyUnit, frames);
    test::HeldFifo fifo(file("fifo"));
    test::Child child(dir.path(), {test::sorvexExecutable(), "in.ac3", "fifo"});
    ASSERT_TRUE(child.readUntil("Writing frames in "));
    while (fifo.readSome(4096)) {
        // Time for the write to fill the room just made, then a stop, which
        // ends the waiting write with what it wrote so far.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        child.signal(SIGSTOP);
        child.signal(SIGCONT);
    }
    const test::RunResult result = child.wait();
    EXPECT_EQ(
        test::conversion("in.ac3", "fifo", {48000, frames * 1792, 448000, frames * 1536, frames}),
        result.out);
    EXPECT_EQ(0, result.status);
    EXPECT_BYTES_EQ(test::expectedWav(test::stereo448(frames), test::repeatFrame(frame, frames)),
                    fifo.received);
}

// The input is read a window at a time, whatever its size and the gaps
// between its frames: the run's peak memory stays under 16 MiB. Every case
// writes a file, where the frames are written as the walk passes them.
TEST_F(Copying, PeakMemoryStaysBounded)
{
    struct Case {
        const char* what;
        std::uint64_t size;
        std::uint64_t every; // a frame at every multiple of this, holes between; 0: dirty
    };
    const Case cases[] = {
        {"300 MB, 64 junk bytes before every frame", 0, 0},
        {"2 GiB of holes, a frame every MiB", std::uint64_t{2} << 30, std::uint64_t{1} << 20},
        {"1 GiB of holes, a frame every 180,000 bytes", std::uint64_t{1} << 30, 180000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t frames = 160000;
        if (c.every == 0) {
            test::writeRepeated(file("in.ac3"), dirtyUnit, frames);
        } else {
            const int input = open(file("in.ac3").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_LE(0, input);
            ASSERT_EQ(0, ftruncate(input, static_cast<off_t>(c.size)));
            frames = (c.size - frame.size()) / c.every + 1;
            for (std::uint64_t i = 0; i < frames; ++i) {
                ASSERT_EQ(
                    static_cast<ssize_t>(frame.size()),
                    pwrite(input, frame.data(), frame.size(), static_cast<off_t>(i * c.every)));
            }
            ASSERT_EQ(0, close(input));
        }
        const test::MeasuredRun measured =
            test::runSorvexMeasured(dir.path(), {"in.ac3", "out.wav"});
        EXPECT_EQ(test::conversion("in.ac3", "out.wav",
                                   {48000, frames * 1792, 448000, frames * 1536,
                                    static_cast<std::uint32_t>(frames)}),
                  measured.run.out);
        EXPECT_EQ(0, measured.run.status);
        EXPECT_GT(measured.peakResidentKiB, 0);
#if defined(SORVEX_SANITIZED)
        // The sanitizers' own bookkeeping comes on top.
        EXPECT_LT(measured.peakResidentKiB, 64 << 10) << "KiB";
#else
        EXPECT_LT(measured.peakResidentKiB, 16 << 10) << "KiB";
#endif
        std::filesystem::remove(file("out.wav"));
    }
}

} // namespace
} // namespace sorvex
