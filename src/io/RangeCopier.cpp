#include "io/RangeCopier.h"

#include "io/ByteStream.h"

#include <algorithm>

namespace sorvex {

using platform::CopyResult;

RangeCopier::RangeCopier(InputView& input, ByteStream& out) : source(input), output(out) {}

RangeCopier::~RangeCopier()
{
    source.letGo();
}

bool RangeCopier::kernelMayCopy() const
{
    return !kernelRefused && source.nativeFile() != platform::NoFile &&
           output.nativeFile() != platform::NoFile;
}

CopyResult RangeCopier::append(std::uint64_t position, std::uint64_t length)
{
    if (released != CopyResult::Copied) {
        return released;
    }
    if (length == 0) {
        return CopyResult::Copied;
    }
    const bool continues = runEnd != runStart && position == runEnd;
    if (!continues) {
        const CopyResult ended = copyInKernel();
        if (ended != CopyResult::Copied) {
            return ended;
        }
        runStart = position;
        runEnd = position;
        inKernel = false;
    }
    runEnd = position + length;
    if (inKernel) {
        return runEnd - kernelFrom >= KernelStep ? copyInKernel() : CopyResult::Copied;
    }
    if (runEnd - runStart > KernelCopyThreshold && kernelMayCopy()) {
        // The run is long: what of it the threshold leaves goes to the kernel.
        const std::uint64_t gathered = std::max(position, runStart + KernelCopyThreshold);
        inKernel = true;
        kernelFrom = gathered;
        length = gathered - position;
        if (length == 0) {
            return CopyResult::Copied;
        }
    }
    const std::uint8_t* bytes =
        output.nativeFile() == platform::NoFile ? nullptr : source.bytesAt(position, length);
    if (bytes == nullptr) {
        return copyThroughBuffer(position, length, /*fromFile=*/false);
    }
    if (!pieces.empty() && pieces.back().bytes + pieces.back().length == bytes) {
        pieces.back().length += length;
    } else {
        if (pieces.empty()) {
            piecesStart = position;
        }
        pieces.push_back({bytes, static_cast<std::size_t>(length)});
    }
    source.hold(piecesStart, *this);
    if (pieces.size() == MaxPieces || position + length - piecesStart >= GatherSpan) {
        return writeGathered();
    }
    return CopyResult::Copied;
}

CopyResult RangeCopier::finish()
{
    if (released != CopyResult::Copied) {
        return released;
    }
    const CopyResult ended = copyInKernel();
    return ended == CopyResult::Copied ? writeGathered() : ended;
}

void RangeCopier::releaseHeld()
{
    const CopyResult written = writeGathered();
    if (released == CopyResult::Copied) {
        released = written;
    }
}

CopyResult RangeCopier::writeGathered()
{
    source.letGo();
    if (pieces.empty()) {
        return CopyResult::Copied;
    }
    CopyResult result = CopyResult::WriteFailed;
    if (output.flush()) {
        result = platform::writePieces(output.nativeFile(), pieces.data(), pieces.size());
    }
    pieces.clear();
    return result;
}

CopyResult RangeCopier::copyInKernel()
{
    if (!inKernel || kernelFrom >= runEnd) {
        return CopyResult::Copied;
    }
    const std::uint64_t from = kernelFrom;
    kernelFrom = runEnd;
    CopyResult result = writeGathered(); // what waits comes first
    if (result != CopyResult::Copied) {
        return result;
    }
    if (!output.flush()) {
        return CopyResult::WriteFailed;
    }
    std::uint64_t copied = 0;
    result = kernel.copy(source.nativeFile(), from, runEnd - from, output.nativeFile(), copied);
    if (result != CopyResult::Unsupported) {
        return result;
    }
    kernelRefused = true;
    return copyThroughBuffer(from + copied, runEnd - from - copied, /*fromFile=*/true);
}

CopyResult RangeCopier::copyThroughBuffer(std::uint64_t position, std::uint64_t length,
                                          bool fromFile)
{
    const CopyResult waiting = writeGathered();
    if (waiting != CopyResult::Copied) {
        return waiting;
    }
    buffer.resize(BufferSize);
    while (length > 0) {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, BufferSize));
        const std::uint32_t count = fromFile ? source.copyUnmapped(position, buffer.data(), wanted)
                                             : source.copy(position, buffer.data(), wanted);
        if (output.write(buffer.data(), count) != count) {
            return CopyResult::WriteFailed;
        }
        if (count != wanted) {
            return CopyResult::ReadFailed; // the input ended early, or a read failed
        }
        position += count;
        length -= count;
    }
    return CopyResult::Copied;
}

} // namespace sorvex
