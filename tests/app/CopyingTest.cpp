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
#include <sys/resource.h>
#include <thread>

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
    EXPECT_BYTES_EQ(test::expectedWav({2, 48000, 56000, 1792, 0x3, frames * 1536},
                                      test::repeatFrame(frame, frames)),
                    fifo.received);
}

// The mapped input is let go of behind the passes: on 300 MB the run's peak
// memory stays far below the input.
TEST_F(Copying, PeakMemoryStaysBounded)
{
    constexpr std::uint32_t frames = 160000; // 297 MB
    test::writeRepeated(file("in.ac3"), dirtyUnit, frames);
    // A child's peak counts the pages it was forked with, a copy of this
    // process's: the bound stands above this process's own peak.
    struct rusage self {};
    ASSERT_EQ(0, getrusage(RUSAGE_SELF, &self));
    const test::RunResult result = test::runSorvex(dir.path(), {"in.ac3", "/dev/null"});
    EXPECT_EQ(test::conversion("in.ac3", "/dev/null",
                               {48000, std::uint64_t{frames} * 1792, 448000,
                                std::uint64_t{frames} * 1536, frames}),
              result.out);
    EXPECT_EQ(0, result.status);
    // About 7 MiB alone, 13 MiB under the sanitizers.
    EXPECT_GT(result.peakResidentKiB, 0);
    EXPECT_LT(result.peakResidentKiB, self.ru_maxrss + (64 << 10)) << "KiB";
}

} // namespace
} // namespace sorvex
