#include "io/RangeCopier.h"

#include "io/ByteStream.h"
#include "io/InputView.h"

#include <algorithm>

namespace sorvex {

using platform::CopyResult;

// The largest frame (4096 bytes) lies between the end of what waits and the
// position the input's reader has reached when it is appended.
static_assert(RangeCopier::MaxPendingSpan + 4096 <= InputView::ReleaseLag,
              "pending pieces must not point at released pages");

RangeCopier::RangeCopier(InputView& input, ByteStream& out) : source(input), output(out) {}

CopyResult RangeCopier::append(std::uint64_t position, std::uint64_t length)
{
    if (length >= KernelCopyThreshold) {
        const CopyResult waiting = writePending();
        if (waiting != CopyResult::Copied) {
            return waiting;
        }
        if (!output.flush()) {
            return CopyResult::WriteFailed;
        }
        std::uint64_t copied = 0;
        const CopyResult result =
            kernel.copy(source.nativeFile(), position, length, output.nativeFile(), copied);
        if (result != CopyResult::Unsupported) {
            return result;
        }
        position += copied;
        length -= copied;
    }
    if (source.mapped(position) == nullptr || output.nativeFile() == platform::NoFile) {
        return copyThroughBuffer(position, length);
    }
    while (length > 0) {
        const std::uint64_t piece = std::min(length, MaxPendingSpan);
        if (!pending.empty() && (pending.size() == MaxPendingPieces ||
                                 position + piece > pendingStart + MaxPendingSpan)) {
            const CopyResult written = writePending();
            if (written != CopyResult::Copied) {
                return written;
            }
        }
        if (pending.empty()) {
            pendingStart = position;
        }
        pending.push_back({source.mapped(position), static_cast<std::size_t>(piece)});
        position += piece;
        length -= piece;
    }
    return CopyResult::Copied;
}

CopyResult RangeCopier::finish()
{
    return writePending();
}

CopyResult RangeCopier::writePending()
{
    if (pending.empty()) {
        return CopyResult::Copied;
    }
    if (!output.flush()) {
        return CopyResult::WriteFailed;
    }
    const CopyResult result =
        platform::writePieces(output.nativeFile(), pending.data(), pending.size());
    pending.clear();
    return result;
}

CopyResult RangeCopier::copyThroughBuffer(std::uint64_t position, std::uint64_t length)
{
    buffer.resize(BufferSize);
    while (length > 0) {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, BufferSize));
        const std::uint32_t count = source.copy(position, buffer.data(), wanted);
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
