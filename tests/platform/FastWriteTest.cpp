// Gathered writes and copies inside the kernel, against pipes whose reader
// is slow, files that take no splice, and memory that cannot be read.
#include "platform/FastWrite.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace sorvex {
namespace {

using platform::CopyResult;
using KernelResult = platform::KernelPipe::Result;
using platform::Piece;
using test::Bytes;

// Bytes that differ from their neighbours far around, so that a range
// copied from the wrong place shows.
Bytes counting(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    }
    return bytes;
}

class Pipe {
public:
    Pipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void closeRead()
    {
        if (readEnd >= 0) {
            close(readEnd);
        }
        readEnd = -1;
    }
    void closeWrite()
    {
        if (writeEnd >= 0) {
            close(writeEnd);
        }
        writeEnd = -1;
    }

    int readEnd = -1;
    int writeEnd = -1;
};

extern "C" void interrupted(int /*signal*/) {}

// Empties a pipe 4 KiB at a time, slowly, and before each read interrupts
// the thread that made it with SIGUSR1, whose handler lacks SA_RESTART: a
// write waiting for room comes back short, or fails with EINTR when it had
// written nothing yet.
class SlowInterruptingReader {
public:
    explicit SlowInterruptingReader(int readEnd) : writer(pthread_self())
    {
        struct sigaction action {};
        action.sa_handler = interrupted;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous);
        reader = std::thread([this, readEnd] {
            std::uint8_t buffer[4096];
            for (;;) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                pthread_kill(writer, SIGUSR1);
                const ssize_t count = read(readEnd, buffer, sizeof buffer);
                if (count <= 0) {
                    return;
                }
                received.insert(received.end(), buffer, buffer + count);
            }
        });
    }
    ~SlowInterruptingReader()
    {
        if (reader.joinable()) {
            reader.join();
        }
        sigaction(SIGUSR1, &previous, nullptr);
    }
    SlowInterruptingReader(const SlowInterruptingReader&) = delete;
    SlowInterruptingReader& operator=(const SlowInterruptingReader&) = delete;

    // What arrived, once the writing end is closed.
    const Bytes& finish()
    {
        reader.join();
        return received;
    }

private:
    pthread_t writer;
    struct sigaction previous {};
    std::thread reader;
    Bytes received;
};

int openForWriting(const std::string& name, int flags = O_TRUNC)
{
    return open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
}

// 3000 pieces of 1 to 700 bytes with gaps between them, more than one
// writev takes, and the bytes they add up to.
struct Pieces {
    std::vector<Piece> pieces;
    Bytes bytes;
};

Pieces piecesOf(const Bytes& source)
{
    Pieces made;
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3000; ++i) {
        const std::size_t length = 1 + i * 37 % 700;
        made.pieces.push_back({source.data() + at, length});
        made.bytes.insert(made.bytes.end(), source.begin() + static_cast<std::ptrdiff_t>(at),
                          source.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length + 3;
    }
    return made;
}

TEST(WritePieces, WritesCutShortGoOnWhereTheyStopped)
{
    const Bytes source = counting(std::size_t{2} << 20);
    const Pieces made = piecesOf(source);
    Pipe pipe;
    SlowInterruptingReader reader(pipe.readEnd);
    EXPECT_EQ(CopyResult::Copied,
              platform::writePieces(pipe.writeEnd, made.pieces.data(), made.pieces.size()));
    pipe.closeWrite();
    EXPECT_BYTES_EQ(made.bytes, reader.finish());
}

TEST(WritePieces, Failures)
{
    test::TempDir dir;
    const Bytes bytes = counting(100);
    const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* unreadable = mmap(nullptr, pageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, unreadable);
    struct Case {
        const char* what;
        std::string output;
        const std::uint8_t* second; // the second piece, after 100 readable bytes
        CopyResult result;
    };
    const Case cases[] = {
        // As a mapping past the end of a file that shrank.
        {"memory that cannot be read", dir.file("out"),
         static_cast<const std::uint8_t*>(unreadable), CopyResult::ReadFailed},
        {"a full device", "/dev/full", bytes.data(), CopyResult::WriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = openForWriting(c.output);
        ASSERT_LE(0, fd);
        const Piece pieces[] = {{bytes.data(), bytes.size()}, {c.second, 10}};
        EXPECT_EQ(c.result, platform::writePieces(fd, pieces, 2));
        close(fd);
    }
    munmap(unreadable, pageSize);
    EXPECT_BYTES_EQ(bytes, test::readFile(dir.file("out")));
}

class KernelPipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::writeFile(dir.file("in"), source);
        input = open(dir.file("in").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_LE(0, input);
    }
    void TearDown() override { close(input); }

    Bytes slice(std::size_t offset, std::size_t length) const
    {
        return Bytes(source.begin() + static_cast<std::ptrdiff_t>(offset),
                     source.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }

    // 3 MiB: more than the kernel pipe holds at once.
    const Bytes source = counting(std::size_t{3} << 20);
    test::TempDir dir;
    int input = -1;
};

// From an offset, in more than one round through the pipe, into a file and
// into a pipe whose reader is slow and interrupts the copy.
TEST_F(KernelPipeTest, CopiesARangeInsideTheKernel)
{
    const std::size_t offset = 12345;
    const std::size_t length = (std::size_t{5} << 19) + 7;
    {
        SCOPED_TRACE("into a file");
        const int output = openForWriting(dir.file("out"));
        ASSERT_LE(0, output);
        platform::KernelPipe kernel;
        std::uint64_t copied = 0;
        EXPECT_EQ(KernelResult::Copied, kernel.copy(input, offset, length, output, copied));
        EXPECT_EQ(length, copied);
        close(output);
        EXPECT_BYTES_EQ(slice(offset, length), test::readFile(dir.file("out")));
    }
    {
        SCOPED_TRACE("into a pipe");
        Pipe pipe;
        SlowInterruptingReader reader(pipe.readEnd);
        platform::KernelPipe kernel;
        std::uint64_t copied = 0;
        EXPECT_EQ(KernelResult::Copied, kernel.copy(input, offset, length, pipe.writeEnd, copied));
        EXPECT_EQ(length, copied);
        pipe.closeWrite();
        EXPECT_BYTES_EQ(slice(offset, length), reader.finish());
    }
}

// A file opened for appending takes no splice: what reached the pipe is
// written the plain way and counted, the rest is left to the caller, and so
// is every later copy.
TEST_F(KernelPipeTest, OutputThatTakesNoSpliceIsLeftToTheCaller)
{
    const int output = openForWriting(dir.file("out"), O_APPEND);
    ASSERT_LE(0, output);
    platform::KernelPipe kernel;
    std::uint64_t copied = 0;
    EXPECT_EQ(KernelResult::Refused, kernel.copy(input, 100, source.size() - 100, output, copied));
    EXPECT_LT(0u, copied);
    EXPECT_GT(source.size() - 100, copied);
    std::uint64_t later = 1;
    EXPECT_EQ(KernelResult::Refused, kernel.copy(input, 0, 1000, output, later));
    EXPECT_EQ(0u, later);
    close(output);
    EXPECT_BYTES_EQ(slice(100, static_cast<std::size_t>(copied)), test::readFile(dir.file("out")));
}

TEST_F(KernelPipeTest, Failures)
{
    struct Case {
        const char* what;
        std::string output;
        std::uint64_t offset;
        std::uint64_t length;
        KernelResult result;
    };
    const Case cases[] = {
        {"a range past the end of the input", dir.file("out"), source.size() - 1000, 5000,
         KernelResult::ReadFailed},
        {"a full device", "/dev/full", 0, 100000, KernelResult::WriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int output = openForWriting(c.output);
        ASSERT_LE(0, output);
        platform::KernelPipe kernel;
        std::uint64_t copied = 0;
        EXPECT_EQ(c.result, kernel.copy(input, c.offset, c.length, output, copied));
        close(output);
    }
    platform::KernelPipe kernel;
    std::uint64_t copied = 1;
    EXPECT_EQ(KernelResult::Refused, kernel.copy(platform::NoFile, 0, 100, input, copied));
    EXPECT_EQ(0u, copied);
}

} // namespace
} // namespace sorvex
