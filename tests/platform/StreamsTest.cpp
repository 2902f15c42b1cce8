// What is asked of streams' files beyond reading and writing them.
#include "platform/Streams.h"

#include "support/Skip.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace sorvex {
namespace {

// A pipe read from holds a mebibyte, where the system lets it.
TEST(WidenPipe, PipesHoldAMebibyte)
{
    std::ifstream limit("/proc/sys/fs/pipe-max-size");
    long largest = 0;
    SKIP_UNLESS((limit >> largest) && largest >= (1 << 20),
                "this system keeps pipes smaller than a mebibyte");
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    platform::widenPipe(ends[0]);
    EXPECT_EQ(1 << 20, fcntl(ends[1], F_GETPIPE_SZ));
    close(ends[0]);
    close(ends[1]);
}

} // namespace
} // namespace sorvex
