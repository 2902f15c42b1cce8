#include "platform/FastWrite.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

// Sections: gathered writes; the kernel pipe that splices from file to file.
namespace sorvex::platform {

namespace {

void closeQuietly(int fd)
{
    if (fd >= 0) {
        close(fd);
    }
}

} // namespace

CopyResult writePieces(NativeFile file, const Piece* pieces, std::size_t count)
{
    std::array<iovec, IOV_MAX> vectors{};
    while (count > 0) {
        const std::size_t batch = std::min<std::size_t>(count, vectors.size());
        for (std::size_t i = 0; i < batch; ++i) {
            vectors[i] = {const_cast<std::uint8_t*>(pieces[i].bytes), pieces[i].length};
        }
        // A short write goes on from where it stopped.
        iovec* next = vectors.data();
        std::size_t left = batch;
        while (left > 0) {
            const ssize_t written = writev(file, next, static_cast<int>(left));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno == EFAULT ? CopyResult::ReadFailed : CopyResult::WriteFailed;
            }
            auto done = static_cast<std::size_t>(written);
            while (left > 0 && done >= next->iov_len) {
                done -= next->iov_len;
                ++next;
                --left;
            }
            if (left > 0) {
                next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + done;
                next->iov_len -= done;
            }
        }
        pieces += batch;
        count -= batch;
    }
    return CopyResult::Copied;
}

KernelPipe::KernelPipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        unusable = true;
        return;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    // A large pipe moves more per call; the default one serves if refused.
    constexpr int wanted = 1 << 20;
    const int size = fcntl(writeEnd, F_SETPIPE_SZ, wanted);
    capacity = static_cast<std::size_t>(size > 0 ? size : fcntl(writeEnd, F_GETPIPE_SZ));
}

KernelPipe::~KernelPipe()
{
    closeQuietly(readEnd);
    closeQuietly(writeEnd);
}

bool KernelPipe::drainByWrites(std::size_t count, NativeFile to)
{
    std::array<std::uint8_t, 65536> buffer{};
    while (count > 0) {
        const ssize_t got = read(readEnd, buffer.data(), std::min(count, buffer.size()));
        if (got <= 0) {
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t written =
                write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            done += written;
        }
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

CopyResult KernelPipe::copy(NativeFile from, std::uint64_t offset, std::uint64_t length,
                            NativeFile to, std::uint64_t& copied)
{
    copied = 0;
    if (unusable || from == NoFile || to == NoFile) {
        return CopyResult::Unsupported;
    }
    auto position = static_cast<loff_t>(offset);
    while (copied < length) {
        const ssize_t in =
            splice(from, &position, writeEnd, nullptr,
                   static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, capacity)),
                   SPLICE_F_MOVE | SPLICE_F_MORE);
        if (in < 0 && errno == EINTR) {
            continue;
        }
        if (in < 0 && copied == 0 && (errno == EINVAL || errno == ENOSYS)) {
            unusable = true; // the input takes no splice
            return CopyResult::Unsupported;
        }
        if (in <= 0) {
            return CopyResult::ReadFailed; // an error, or the file ends early
        }
        for (auto inPipe = static_cast<std::size_t>(in); inPipe > 0;) {
            const ssize_t out =
                splice(readEnd, nullptr, to, nullptr, inPipe, SPLICE_F_MOVE | SPLICE_F_MORE);
            if (out < 0 && errno == EINTR) {
                continue;
            }
            if (out < 0 && errno == EINVAL) {
                // The output takes no splice: what is in the pipe goes the
                // plain way, and so does everything after.
                unusable = true;
                if (!drainByWrites(inPipe, to)) {
                    return CopyResult::WriteFailed;
                }
                copied += static_cast<std::uint64_t>(in);
                return copied == length ? CopyResult::Copied : CopyResult::Unsupported;
            }
            if (out <= 0) {
                return CopyResult::WriteFailed;
            }
            inPipe -= static_cast<std::size_t>(out);
        }
        copied += static_cast<std::uint64_t>(in);
    }
    return CopyResult::Copied;
}

} // namespace sorvex::platform
