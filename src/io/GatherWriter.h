#pragma once

#include "io/ByteStream.h"
#include "io/InputView.h"
#include "io/Platform.h"

#include <cstdint>
#include <vector>

namespace sorvex {

enum class CopyResult { Copied, ReadFailed, WriteFailed };

// Appends ranges of an input to an output, in order, the fastest way the two
// files allow: long ranges inside the kernel (splice through a pipe), short
// ones gathered and written straight from the input's mapping, and where
// neither can be had, through a buffer with the streams' own read and write.
// Which way ran is its own business; the bytes are the same.
class GatherWriter {
public:
    // Ranges at least this long go through the kernel.
    static constexpr std::uint64_t KernelCopyThreshold = std::uint64_t{64} << 10;
    // Pieces waiting to be written together: at most this many, spanning at
    // most this much of the input, so that the mapping behind them has not
    // been let go of when they are written.
    static constexpr std::size_t MaxPendingPieces = 1024;
    static constexpr std::uint64_t MaxPendingSpan = std::uint64_t{256} << 10;
    static constexpr std::uint32_t BufferSize = std::uint32_t{1} << 20;

    GatherWriter(InputView& source, ByteStream& output);

    CopyResult append(std::uint64_t position, std::uint64_t length);
    // Writes what still waits.
    CopyResult finish();

private:
    CopyResult writePending();
    CopyResult copyThroughBuffer(std::uint64_t position, std::uint64_t length);

    InputView& source;
    ByteStream& output;
    platform::KernelPipe kernel;
    std::vector<platform::Piece> pending;
    std::uint64_t pendingStart = 0;
    std::vector<std::uint8_t> buffer;
};

} // namespace sorvex
