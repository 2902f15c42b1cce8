#include "platform/FastWrite.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <io.h>

namespace sorvex::platform {

namespace {

bool writeAll(NativeFile file, const std::uint8_t* bytes, std::size_t length)
{
    for (std::size_t done = 0; done < length;) {
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(length - done, 1u << 30));
        const int written = _write(file, bytes + done, chunk);
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool writePieces(NativeFile file, const Piece* pieces, std::size_t count)
{
    // The system takes no vector of pieces, and a write per piece (a frame
    // of a stream with junk between frames) would cost a call into it each:
    // short pieces are gathered into one write, long ones written as they
    // are.
    constexpr std::size_t gatherSize = std::size_t{64} << 10;
    std::array<std::uint8_t, gatherSize> gathered;
    std::size_t fill = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Piece& piece = pieces[i];
        const bool alone = piece.length > gathered.size() / 2;
        // What was gathered goes first, before a piece written as it is or
        // one it has no room for.
        if (fill > 0 && (alone || fill + piece.length > gathered.size())) {
            if (!writeAll(file, gathered.data(), fill)) {
                return false;
            }
            fill = 0;
        }
        if (alone) {
            if (!writeAll(file, piece.bytes, piece.length)) {
                return false;
            }
        } else {
            std::memcpy(gathered.data() + fill, piece.bytes, piece.length);
            fill += piece.length;
        }
    }
    return writeAll(file, gathered.data(), fill);
}

} // namespace sorvex::platform
