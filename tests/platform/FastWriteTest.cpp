// Gathered writes, against a pipe whose reader is slow and a full device.
#include "platform/FastWrite.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace sorvex {
namespace {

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

int openForWriting(const std::string& name)
{
    return open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
    EXPECT_TRUE(platform::writePieces(pipe.writeEnd, made.pieces.data(), made.pieces.size()));
    pipe.closeWrite();
    EXPECT_BYTES_EQ(made.bytes, reader.finish());
}

TEST(WritePieces, AFullDeviceIsAFailure)
{
    const Bytes bytes = counting(100);
    const int fd = openForWriting("/dev/full");
    ASSERT_LE(0, fd);
    const Piece pieces[] = {{bytes.data(), bytes.size()}, {bytes.data(), 10}};
    EXPECT_FALSE(platform::writePieces(fd, pieces, 2));
    close(fd);
}

} // namespace
} // namespace sorvex
