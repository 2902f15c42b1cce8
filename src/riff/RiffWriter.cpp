#include "riff/RiffWriter.h"

#include "io/ByteStream.h"
#include "platform/Streams.h"
#include "riff/LittleEndian.h"

#include <algorithm>
#include <vector>

namespace sorvex {

RiffWriter::RiffWriter(const std::string& name)
    : riffHeader(FourCC('R', 'I', 'F', 'F'), /*withSize=*/false), fileName(name)
{
}

bool RiffWriter::open(int openFlags)
{
    return file.open(fileName, openFlags) != nullptr;
}

std::uint32_t RiffWriter::writeRiffHeader(std::uint32_t size, bool fromStart)
{
    // After a failed seek nothing is written, as the header would land at the wrong offset.
    if (fromStart && !file.seek(0)) {
        return 0;
    }
    const std::uint32_t written = riffHeader.write(file) + writeLe32(file, size);
    riffHeader.size = size;
    return written;
}

std::uint32_t RiffWriter::writeData(const void* buffer, std::uint32_t count)
{
    return file.write(buffer, count);
}

bool RiffWriter::restartAt(std::uint64_t position)
{
    // The null device keeps nothing to cut.
    return file.seek(static_cast<std::int64_t>(position)) &&
           (file.keepsNothing() || platform::truncateHere(file.output().nativeFile()));
}

bool RiffWriter::moveOn(std::uint64_t from, std::uint64_t length, std::uint64_t to)
{
    // Through the file itself, once the stream has handed it every byte.
    ByteStream& stream = file.output();
    const platform::NativeFile native = stream.nativeFile();
    if (!stream.flush() || native == platform::NoFile) {
        return false;
    }
    constexpr std::uint64_t pieceSize = std::uint64_t{1} << 20;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(length, pieceSize)));
    // Each piece from the end on: it covers only bytes of its own, read
    // already, and of the piece after it, moved already.
    for (std::uint64_t left = length; left > 0;) {
        const std::uint64_t count = std::min(left, pieceSize);
        left -= count;
        for (std::uint64_t done = 0; done < count;) {
            const std::int64_t got =
                platform::readAt(native, from + left + done, piece.data() + done, count - done);
            if (got <= 0) {
                return false; // the file is shorter than what it was to hold
            }
            done += static_cast<std::uint64_t>(got);
        }
        for (std::uint64_t done = 0; done < count;) {
            const std::int64_t put =
                platform::writeAt(native, to + left + done, piece.data() + done, count - done);
            if (put <= 0) {
                return false;
            }
            done += static_cast<std::uint64_t>(put);
        }
    }
    return true;
}

bool RiffWriter::close()
{
    return file.close();
}

bool RiffWriter::discard()
{
    return file.discard();
}

} // namespace sorvex
