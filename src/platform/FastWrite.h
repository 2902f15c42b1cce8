#pragma once

#include "platform/CopyResult.h"
#include "platform/NativeFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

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

// Moves bytes from one file to another inside the kernel (splice, through a
// pipe of its own), where the system and both files allow it.
class KernelPipe {
public:
    enum class Result {
        Copied,
        // One of the files takes no part in it (or the system has no such
        // copy): copied tells how many bytes went through all the same, the
        // caller copies the rest another way, and every later copy is
        // Refused too.
        Refused,
        ReadFailed,
        WriteFailed,
    };

    KernelPipe();
    ~KernelPipe();
    KernelPipe(const KernelPipe&) = delete;
    KernelPipe& operator=(const KernelPipe&) = delete;

    Result copy(NativeFile from, std::uint64_t offset, std::uint64_t length, NativeFile to,
                std::uint64_t& copied);

    struct State; // the system's own
    struct StateDeleter {
        void operator()(State* state) const;
    };

private:
    std::unique_ptr<State, StateDeleter> state;
};

} // namespace sorvex::platform
