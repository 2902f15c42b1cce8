#pragma once

#include "platform/FastWrite.h"
#include "platform/SystemError.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvex {

class ByteStream;
class InputView;

// How a copy of bytes from the input to the output ended.
enum class CopyResult {
    Copied,
    // The input could not be read (a device error, a file cut short).
    ReadFailed,
    // The output took fewer bytes than it was given.
    WriteFailed,
};

// Copies ranges of an input's window to an output, in order: they are
// gathered where the window holds them and written together, ranges that
// follow one another as one piece. What is gathered is written out before
// the window moves on, at the latest; nothing is copied twice in memory.
class RangeCopier {
public:
    // What one gathered write takes at most.
    static constexpr std::size_t MaxPieces = 1024;

    RangeCopier(const InputView& source, ByteStream& output);

    // Gathers [position, position + length), which the window holds, after
    // what came before. Once a write failed, that failure is returned again
    // and nothing more is written.
    CopyResult append(std::uint64_t position, std::uint64_t length);
    // Writes what is gathered: before the window moves on, and at the end.
    CopyResult writeOut();
    // Why the write that failed did, as the system tells it.
    platform::SystemError writeError() const { return writeFailure; }

private:
    const InputView& source;
    ByteStream& output;
    std::vector<platform::Piece> pieces;
    CopyResult result = CopyResult::Copied;
    platform::SystemError writeFailure;
};

} // namespace sorvex
