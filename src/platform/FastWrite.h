#pragma once

#include "platform/CopyResult.h"
#include "platform/NativeFile.h"

#include <cstddef>
#include <cstdint>

// Writing the output with as few calls as the system allows: memory gathered
// into one write, and copies from file to file inside the kernel.
namespace sorvex::platform {

struct Piece {
    const std::uint8_t* bytes;
    std::size_t length;
};
// Writes the pieces in order, going on where a write stopped short.
// ReadFailed when the memory could not be read (a mapping past the end of a
// shrunk file).
CopyResult writePieces(NativeFile file, const Piece* pieces, std::size_t count);

// Moves bytes from one file to another inside the kernel, through a pipe of
// its own. Unsupported where either file cannot take part: copied then says
// how many bytes went through all the same, and the caller copies the rest
// another way; from then on every copy is Unsupported.
class KernelPipe {
public:
    KernelPipe();
    ~KernelPipe();
    KernelPipe(const KernelPipe&) = delete;
    KernelPipe& operator=(const KernelPipe&) = delete;

    CopyResult copy(NativeFile from, std::uint64_t offset, std::uint64_t length, NativeFile to,
                    std::uint64_t& copied);

private:
    // Writes what the pipe holds to to, the plain way; false on failure.
    bool drainByWrites(std::size_t count, NativeFile to);

    int readEnd = -1;
    int writeEnd = -1;
    std::size_t capacity = 0;
    bool unusable = false;
};

} // namespace sorvex::platform
