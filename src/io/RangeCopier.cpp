#include "io/RangeCopier.h"

#include "io/ByteStream.h"
#include "io/InputView.h"

namespace sorvex {

RangeCopier::RangeCopier(const InputView& input, ByteStream& out) : source(input), output(out)
{
    pieces.reserve(MaxPieces);
}

CopyResult RangeCopier::append(std::uint64_t position, std::uint64_t length)
{
    if (result != CopyResult::Copied || length == 0) {
        return result;
    }
    const std::uint8_t* bytes = source.at(position);
    if (!pieces.empty() && pieces.back().bytes + pieces.back().length == bytes) {
        pieces.back().length += static_cast<std::size_t>(length);
        return result;
    }
    if (pieces.size() == MaxPieces) {
        writeOut();
    }
    pieces.push_back({bytes, static_cast<std::size_t>(length)});
    return result;
}

CopyResult RangeCopier::writeOut()
{
    if (result == CopyResult::Copied && !pieces.empty() &&
        !output.writePieces(pieces.data(), pieces.size())) {
        result = CopyResult::WriteFailed;
        writeFailure = platform::lastSystemError();
    }
    pieces.clear();
    return result;
}

} // namespace sorvex
