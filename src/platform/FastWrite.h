#pragma once

#include "platform/NativeFile.h"

#include <cstddef>
#include <cstdint>

// Writing pieces of memory to a file with as few calls as the system allows.
namespace sorvex::platform {

struct Piece {
    const std::uint8_t* bytes;
    std::size_t length;
};
// Writes the pieces in order, going on where a write stopped short; false
// when a write failed.
bool writePieces(NativeFile file, const Piece* pieces, std::size_t count);

} // namespace sorvex::platform
