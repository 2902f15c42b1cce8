#include "io/RangeCopier.h"

#include "io/ByteStream.h"
#include "io/InputView.h"

#include <algorithm>

namespace sorvex {

using platform::CopyResult;

RangeCopier::RangeCopier(InputView& input, ByteStream& out)
    : source(input), output(out), gathered(GatherSize)
{
}

bool RangeCopier::kernelMayCopy() const
{
    return !kernelRefused && source.nativeFile() != platform::NoFile &&
           output.nativeFile() != platform::NoFile;
}

CopyResult RangeCopier::append(std::uint64_t position, std::uint64_t length)
{
    if (length == 0) {
        return CopyResult::Copied;
    }
    if (position != runEnd || runEnd == runStart) {
        const CopyResult ended = endRun();
        if (ended != CopyResult::Copied) {
            return ended;
        }
        runStart = position;
        runEnd = position;
        leftFrom = position;
    }
    const std::uint64_t gatheredUpTo =
        kernelMayCopy() ? runStart + KernelCopyThreshold : position + length;
    if (runEnd < gatheredUpTo) {
        const std::uint64_t now = std::min(length, gatheredUpTo - runEnd);
        const CopyResult result = gather(position, now);
        if (result != CopyResult::Copied) {
            return result;
        }
        leftFrom = runEnd + now;
    }
    runEnd = position + length;
    return CopyResult::Copied;
}

CopyResult RangeCopier::finish()
{
    const CopyResult ended = endRun();
    return ended == CopyResult::Copied ? writeGathered() : ended;
}

CopyResult RangeCopier::endRun()
{
    if (leftFrom >= runEnd) {
        return CopyResult::Copied;
    }
    const std::uint64_t from = leftFrom;
    leftFrom = runEnd;
    CopyResult result = writeGathered();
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
    result = copyFromFile(from + copied, runEnd - from - copied);
    return result == CopyResult::Copied ? writeGathered() : result;
}

CopyResult RangeCopier::gather(std::uint64_t position, std::uint64_t length)
{
    while (length > 0) {
        const auto wanted = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(length, GatherSize - gatheredFill));
        const std::uint32_t count = source.copy(position, gathered.data() + gatheredFill, wanted);
        gatheredFill += count;
        if (count != wanted) {
            return CopyResult::ReadFailed; // the input ended early, or a read failed
        }
        if (gatheredFill == GatherSize) {
            const CopyResult written = writeGathered();
            if (written != CopyResult::Copied) {
                return written;
            }
        }
        position += count;
        length -= count;
    }
    return CopyResult::Copied;
}

CopyResult RangeCopier::copyFromFile(std::uint64_t position, std::uint64_t length)
{
    while (length > 0) {
        if (gatheredFill == GatherSize) {
            const CopyResult written = writeGathered();
            if (written != CopyResult::Copied) {
                return written;
            }
        }
        const auto wanted = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(length, GatherSize - gatheredFill));
        const std::uint32_t count =
            source.copyUnmapped(position, gathered.data() + gatheredFill, wanted);
        gatheredFill += count;
        if (count != wanted) {
            return CopyResult::ReadFailed;
        }
        position += count;
        length -= count;
    }
    return CopyResult::Copied;
}

CopyResult RangeCopier::writeGathered()
{
    const std::uint32_t count = gatheredFill;
    gatheredFill = 0;
    return output.write(gathered.data(), count) == count ? CopyResult::Copied
                                                         : CopyResult::WriteFailed;
}

} // namespace sorvex
