#include "platform/FastWrite.h"

#include "platform/LinuxCommon.h"

#include <algorithm>
#include <array>
#include <climits>
#include <sys/uio.h>

namespace sorvex::platform {

bool writePieces(NativeFile file, const Piece* pieces, std::size_t count)
{
    std::array<iovec, IOV_MAX> vectors; // each set before it is written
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
            if (written <= 0) {
                return false;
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
    return true;
}

} // namespace sorvex::platform
