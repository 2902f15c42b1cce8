#pragma once

#include "platform/CopyResult.h"
#include "platform/FastWrite.h"

#include <cstdint>
#include <vector>

namespace sorvex {

class ByteStream;
class InputView;

// Copies ranges of an input to an output, in order, three ways, the fastest
// the two files allow: long ranges inside the kernel (splice through a
// pipe), short ones gathered and written straight from the input's mapping,
// and where neither can be had, through a buffer with the streams' own read
// and write. Which way ran is its own business; the bytes are the same.
class RangeCopier {
public:
    // Ranges at least this long go through the kernel.
    static constexpr std::uint64_t KernelCopyThreshold = std::uint64_t{64} << 10;
    // Pieces waiting to be written together: at most this many, spanning at
    // most this much of the input, so that the mapping behind them has not
    // been let go of when they are written.
    static constexpr std::size_t MaxPendingPieces = 1024;
    static constexpr std::uint64_t MaxPendingSpan = std::uint64_t{256} << 10;
    static constexpr std::uint32_t BufferSize = std::uint32_t{1} << 20;

    RangeCopier(InputView& source, ByteStream& output);

    platform::CopyResult append(std::uint64_t position, std::uint64_t length);
    // Writes what still waits.
    platform::CopyResult finish();

private:
    platform::CopyResult writePending();
    platform::CopyResult copyThroughBuffer(std::uint64_t position, std::uint64_t length);

    InputView& source;
    ByteStream& output;
    platform::KernelPipe kernel;
    std::vector<platform::Piece> pending;
    std::uint64_t pendingStart = 0;
    std::vector<std::uint8_t> buffer;
};

} // namespace sorvex
