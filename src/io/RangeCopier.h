#pragma once

#include "io/InputView.h"
#include "platform/CopyResult.h"
#include "platform/FastWrite.h"
#include "platform/SystemError.h"

#include <cstdint>
#include <vector>

namespace sorvex {

class ByteStream;

// Copies ranges of an input to an output, in order, three ways, the fastest
// the two files allow. Ranges are gathered where the view has them and
// written together straight from there (a mebibyte of the input, or a
// thousand pieces, at a time), pinned in the view until they are written.
// Ranges that follow one another make a run, and the rest of a run longer
// than KernelCopyThreshold is copied inside the kernel (splice through a
// pipe) from the file itself, a few mebibytes at a time as the run grows, so
// that copying keeps pace with reading. Where neither can be had, ranges go
// through a buffer, and what was left to a kernel that turns out to refuse
// it is read from the file rather than the mapping, so that no page dropped
// is touched again. The bytes are the same whichever way ran.
// Final, and never deleted as a Pinner (whose destructor is protected), so
// its destructor needs no virtual.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
class RangeCopier final : private InputView::Pinner {
public:
    static constexpr std::uint64_t KernelCopyThreshold = std::uint64_t{64} << 10;
    static constexpr std::uint64_t KernelStep = std::uint64_t{4} << 20;
    static constexpr std::size_t MaxPieces = 1024;
    static constexpr std::uint64_t GatherSpan = std::uint64_t{1} << 20;
    static constexpr std::uint32_t BufferSize = std::uint32_t{1} << 20;

    RangeCopier(InputView& source, ByteStream& output);
    RangeCopier(const RangeCopier&) = delete;
    RangeCopier& operator=(const RangeCopier&) = delete;
    // Unpins what the view keeps for it.
    ~RangeCopier();

    platform::CopyResult append(std::uint64_t position, std::uint64_t length);
    // Copies what still waits.
    platform::CopyResult finish();
    // After WriteFailed: the system's error, if it told one.
    platform::SystemError writeError() const { return writeFailure; }

private:
    // The view is about to drop bytes: what is gathered is written.
    void writePinned() override;
    platform::CopyResult writeGathered();
    // Copies the part of the run left to the kernel, up to its end so far.
    platform::CopyResult copyInKernel();
    platform::CopyResult copyThroughBuffer(std::uint64_t position, std::uint64_t length,
                                           bool fromFile);
    bool kernelMayCopy() const;

    InputView& source;
    ByteStream& output;
    platform::KernelPipe kernel;
    bool kernelRefused = false;
    std::vector<platform::Piece> pieces;
    std::uint64_t piecesStart = 0; // where the first piece waiting lies in the input
    // The run: [runStart, runEnd), of which [kernelFrom, runEnd) waits for
    // the kernel once inKernel.
    std::uint64_t runStart = 0;
    std::uint64_t runEnd = 0;
    bool inKernel = false;
    std::uint64_t kernelFrom = 0;
    // A write of what was pinned, asked for by the view, that failed: it is
    // reported by the next call.
    platform::CopyResult pinnedWrite = platform::CopyResult::Copied;
    std::vector<std::uint8_t> buffer;
    platform::SystemError writeFailure;
    // result, the system's error kept where it is a failed write.
    platform::CopyResult noted(platform::CopyResult result);
};

} // namespace sorvex
