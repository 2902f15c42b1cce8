#include "platform/FastWrite.h"

#include <algorithm>
#include <io.h>
#include <vector>

// Sections: gathered writes; no copies inside the kernel.
namespace sorvex::platform {

CopyResult writePieces(NativeFile file, const Piece* pieces, std::size_t count)
{
    // Gathered into one write: the system takes no vector of pieces, and a
    // write per piece (a frame of a stream with junk between frames) would
    // cost a call into it each.
    std::vector<std::uint8_t> gathered;
    for (std::size_t i = 0; i < count; ++i) {
        gathered.insert(gathered.end(), pieces[i].bytes, pieces[i].bytes + pieces[i].length);
    }
    for (std::size_t done = 0; done < gathered.size();) {
        const auto chunk =
            static_cast<unsigned>(std::min<std::size_t>(gathered.size() - done, 1 << 30));
        const int written = _write(file, gathered.data() + done, chunk);
        if (written <= 0) {
            return CopyResult::WriteFailed;
        }
        done += static_cast<std::size_t>(written);
    }
    return CopyResult::Copied;
}

// The system copies no range from file to file inside itself for us.
struct KernelPipe::State {};

void KernelPipe::StateDeleter::operator()(State* pending) const
{
    delete pending;
}

KernelPipe::KernelPipe() = default;

KernelPipe::~KernelPipe() = default;

KernelPipe::Result KernelPipe::copy(NativeFile, std::uint64_t, std::uint64_t, NativeFile,
                                    std::uint64_t& copied)
{
    copied = 0;
    return Result::Refused;
}

} // namespace sorvex::platform
