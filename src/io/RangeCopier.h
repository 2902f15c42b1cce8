#pragma once

#include "platform/CopyResult.h"
#include "platform/FastWrite.h"

#include <cstdint>
#include <vector>

namespace sorvex {

class ByteStream;
class InputView;

// Copies ranges of an input to an output, in order, three ways, the fastest
// the two files allow. Ranges that follow one another make a run. The first
// bytes of a run are gathered at once into a buffer, while the pages under
// them are fresh, and written a mebibyte at a time; the rest of a long run
// is copied inside the kernel (splice through a pipe) from the file itself
// once the run ends. Where the kernel cannot take part, runs are gathered
// whole, and what was left to it is read from the file, not the mapping,
// so that no page let go of is touched again. The bytes are the same
// whichever way ran.
class RangeCopier {
public:
    // How much of a run is gathered before the rest is left to the kernel.
    static constexpr std::uint64_t KernelCopyThreshold = std::uint64_t{64} << 10;
    static constexpr std::uint32_t GatherSize = std::uint32_t{1} << 20;

    RangeCopier(InputView& source, ByteStream& output);

    platform::CopyResult append(std::uint64_t position, std::uint64_t length);
    // Copies what still waits.
    platform::CopyResult finish();

private:
    // Copies the part of the run left to the kernel.
    platform::CopyResult endRun();
    platform::CopyResult gather(std::uint64_t position, std::uint64_t length);
    platform::CopyResult writeGathered();
    // Through the gather buffer, from the file itself.
    platform::CopyResult copyFromFile(std::uint64_t position, std::uint64_t length);
    bool kernelMayCopy() const;

    InputView& source;
    ByteStream& output;
    platform::KernelPipe kernel;
    bool kernelRefused = false;
    std::vector<std::uint8_t> gathered;
    std::uint32_t gatheredFill = 0;
    // The run: [runStart, runEnd), of which [leftFrom, runEnd) waits for the
    // kernel.
    std::uint64_t runStart = 0;
    std::uint64_t runEnd = 0;
    std::uint64_t leftFrom = 0;
};

} // namespace sorvex
