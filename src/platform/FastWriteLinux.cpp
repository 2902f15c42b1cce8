/*
 * Writes gathered memory with writev and moves file ranges through a pipe with splice. Both write
 * at the output's current offset and advance it, so their calls can alternate and the bytes still
 * land in call order. KernelPipe keeps one pipe for its lifetime; copy fills it from the input and
 * empties it into the output in turns. Once state->refused is set, by a failed pipe or a file that
 * takes no splice, later copies return at once and the caller has to move the bytes itself.
 */
#include "platform/FastWrite.h"

#include "platform/LinuxCommon.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

// Sections: gathered writes; the kernel pipe that splices from file to file.
namespace sorvex::platform {

CopyResult writePieces(NativeFile file, const Piece* pieces, std::size_t count)
{
    // writev rejects more than IOV_MAX entries in a call, so longer lists go in batches.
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
            const ssize_t written =
                retryInterrupted([&] { return writev(file, next, static_cast<int>(left)); });
            if (written < 0) {
                return errno == EFAULT ? CopyResult::ReadFailed : CopyResult::WriteFailed;
            }
            auto done = static_cast<std::size_t>(written);
            // For pieces of 100, 200 and 300 bytes and a write of 150, the first is passed, done
            // drops to 50, and the second goes on 50 bytes in with 150 left. Comparing with >=
            // also passes pieces of length 0.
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

struct KernelPipe::State {
    int readEnd = -1;
    int writeEnd = -1;
    std::size_t capacity = 0;
    // A file took no splice: every copy from then on is refused.
    bool refused = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        closeQuietly(readEnd);
        closeQuietly(writeEnd);
    }

    // Writes count bytes of what the pipe holds to to, the plain way; false
    // on failure.
    bool drainByWrites(std::size_t count, NativeFile to) const
    {
        std::array<std::uint8_t, 65536> buffer{};
        // count must not exceed what the pipe holds: this object keeps the write end open too, so
        // reading an empty pipe would block instead of reporting its end.
        while (count > 0) {
            const ssize_t got = retryInterrupted(
                [&] { return read(readEnd, buffer.data(), std::min(count, buffer.size())); });
            if (got <= 0) {
                return false;
            }
            for (ssize_t done = 0; done < got;) {
                const ssize_t written = retryInterrupted([&] {
                    return write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
                });
                if (written <= 0) {
                    return false;
                }
                done += written;
            }
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }
};

void KernelPipe::StateDeleter::operator()(State* pending) const
{
    // State is complete only in this source file; the header merely declares it, so the delete has
    // to be here.
    delete pending;
}

KernelPipe::KernelPipe() : state(new State)
{
    int ends[2];
    // Without a pipe the object is still usable: copy sees refused and returns Refused with copied
    // at 0. O_CLOEXEC keeps the ends out of programs started later.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        state->refused = true;
        return;
    }
    state->readEnd = ends[0];
    state->writeEnd = ends[1];
    // A large pipe moves more per call; the default one serves if refused.
    constexpr int wanted = 1 << 20;
    // On success fcntl returns the size actually set, which may be larger than the one asked for.
    const int size = fcntl(state->writeEnd, F_SETPIPE_SZ, wanted);
    state->capacity =
        static_cast<std::size_t>(size > 0 ? size : fcntl(state->writeEnd, F_GETPIPE_SZ));
}

KernelPipe::~KernelPipe() = default;

KernelPipe::Result KernelPipe::copy(NativeFile from, std::uint64_t offset, std::uint64_t length,
                                    NativeFile to, std::uint64_t& copied)
{
    copied = 0;
    if (state->refused || from == NoFile || to == NoFile) {
        return Result::Refused;
    }
    // splice reads at position and advances it, leaving the input's own file offset alone.
    auto position = static_cast<loff_t>(offset);
    while (copied < length) {
        // One thread both fills and drains the pipe, so a pass asks for no more than its capacity
        // and relies on the pass before having emptied it.
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, state->capacity));
        const ssize_t in = retryInterrupted([&] {
            return splice(from, &position, state->writeEnd, nullptr, wanted,
                          SPLICE_F_MOVE | SPLICE_F_MORE);
        });
        // Counts as a refusal only before any byte of this call has moved; the same error later
        // falls through to ReadFailed.
        if (in < 0 && copied == 0 && (errno == EINVAL || errno == ENOSYS)) {
            state->refused = true; // the input takes no splice
            return Result::Refused;
        }
        if (in <= 0) {
            return Result::ReadFailed; // an error, or the file ends early
        }
        for (auto inPipe = static_cast<std::size_t>(in); inPipe > 0;) {
            const ssize_t out = retryInterrupted([&] {
                return splice(state->readEnd, nullptr, to, nullptr, inPipe,
                              SPLICE_F_MOVE | SPLICE_F_MORE);
            });
            if (out < 0 && errno == EINVAL) {
                // The output takes no splice: what is in the pipe goes the
                // plain way, and so does everything after.
                state->refused = true;
                // inPipe is what splice has not yet moved out of this fill. Once it is drained,
                // all of in has reached the output: with in at 65536 on the first pass of a longer
                // copy, copied becomes 65536 and the caller goes on from offset + 65536.
                if (!state->drainByWrites(inPipe, to)) {
                    return Result::WriteFailed;
                }
                copied += static_cast<std::uint64_t>(in);
                return copied == length ? Result::Copied : Result::Refused;
            }
            if (out <= 0) {
                return Result::WriteFailed;
            }
            inPipe -= static_cast<std::size_t>(out);
        }
        // Counted only once the pipe is empty, so copied never includes bytes still inside it.
        copied += static_cast<std::uint64_t>(in);
    }
    return Result::Copied;
}

} // namespace sorvex::platform
