#include "platform/FastWrite.h"

// No copies inside the kernel here.
namespace sorvex::platform {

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
