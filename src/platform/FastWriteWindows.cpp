#include "platform/FastWrite.h"

#include <algorithm>
#include <io.h>

// Sections: writes piece by piece; no copies inside the kernel.
namespace sorvex::platform {

CopyResult writePieces(NativeFile file, const Piece* pieces, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t done = 0; done < pieces[i].length;) {
            const auto chunk =
                static_cast<unsigned>(std::min<std::size_t>(pieces[i].length - done, 1 << 30));
            const int written = _write(file, pieces[i].bytes + done, chunk);
            if (written <= 0) {
                return CopyResult::WriteFailed;
            }
            done += static_cast<std::size_t>(written);
        }
    }
    return CopyResult::Copied;
}

KernelPipe::KernelPipe() : unusable(true) {}

KernelPipe::~KernelPipe() = default;

bool KernelPipe::drainByWrites(std::size_t, NativeFile)
{
    return false;
}

CopyResult KernelPipe::copy(NativeFile, std::uint64_t, std::uint64_t, NativeFile,
                            std::uint64_t& copied)
{
    copied = 0;
    return CopyResult::Unsupported;
}

} // namespace sorvex::platform
