#include "io/RangeCopier.h"

#include "io/ByteStream.h"

#include <algorithm>

namespace sorvex {

using platform::CopyResult;

RangeCopier::RangeCopier(InputView& input, ByteStream& out) : source(input), output(out) {}

RangeCopier::~RangeCopier()
{
    source.unpin();
}

bool RangeCopier::kernelMayCopy() const
{
    return !kernelRefused && source.nativeFile() != platform::NoFile &&
           output.nativeFile() != platform::NoFile;
}

CopyResult RangeCopier::append(std::uint64_t position, std::uint64_t length)
{
    if (pinnedWrite != CopyResult::Copied) {
        return pinnedWrite;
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
    source.pin(piecesStart, *this);
    if (pieces.size() == MaxPieces || position + length - piecesStart >= GatherSpan) {
        return writeGathered();
    }
    return CopyResult::Copied;
}

CopyResult RangeCopier::finish()
{
    if (pinnedWrite != CopyResult::Copied) {
        return pinnedWrite;
    }
    const CopyResult ended = copyInKernel();
    return ended == CopyResult::Copied ? writeGathered() : ended;
}

void RangeCopier::writePinned()
{
    const CopyResult written = writeGathered();
    if (pinnedWrite == CopyResult::Copied) {
        pinnedWrite = written;
    }
}

CopyResult RangeCopier::noted(CopyResult result)
{
    if (result == CopyResult::WriteFailed) {
        writeFailure = platform::lastSystemError();
    }
    return result;
}

CopyResult RangeCopier::writeGathered()
{
    source.unpin();
    if (pieces.empty()) {
        return CopyResult::Copied;
    }
    CopyResult result = CopyResult::WriteFailed;
    if (output.flush()) {
        result = platform::writePieces(output.nativeFile(), pieces.data(), pieces.size());
    }
    noted(result);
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
        return noted(CopyResult::WriteFailed);
    }
    std::uint64_t copied = 0;
    switch (kernel.copy(source.nativeFile(), from, runEnd - from, output.nativeFile(), copied)) {
    case platform::KernelPipe::Result::Copied:
        return CopyResult::Copied;
    case platform::KernelPipe::Result::ReadFailed:
        return CopyResult::ReadFailed;
    case platform::KernelPipe::Result::WriteFailed:
        return noted(CopyResult::WriteFailed);
    case platform::KernelPipe::Result::Refused:
        break;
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
        const std::uint32_t count = fromFile ? source.readFromFile(position, buffer.data(), wanted)
                                             : source.read(position, buffer.data(), wanted);
        if (output.write(buffer.data(), count) != count) {
            return noted(CopyResult::WriteFailed);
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
