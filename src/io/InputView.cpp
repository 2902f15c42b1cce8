/*
 * Serves an input's bytes by position from one of two places: a mapping of the whole file, or a
 * buffer that moves along the stream. reset() has to run first, since it measures the input and
 * decides between them. Mapped reads go through follow(), which keeps a window of pages around the
 * position; buffered ones go through fill(), which hands over to readOn() when the input can be
 * read only once. Before either lets bytes go, the pinner is asked to write out what still points
 * at them. A failed read sticks until the next reset().
 */
#include "io/InputView.h"

#include "platform/Streams.h"

#include <algorithm>
#include <cstring>

namespace sorvex {

// The minimum is LookBehind plus MaxWanted, so that a full look-behind still leaves room for the
// largest request: asking for 4 KiB gives a buffer of 16 KiB.
InputView::InputView(ByteStream& input, std::uint32_t bufferedSize)
    : stream(input), bufferSize(std::max(bufferedSize, MinimumBufferSize))
{
}

InputView::~InputView()
{
    platform::unmapFile(mapping);
}

void InputView::reset(Unpositioned unpositioned)
{
    bufferStart = 0;
    bufferFill = 0;
    readFailed = false;
    endReached = false;
    platform::unmapFile(mapping);
    mapping = {};
    readInUpTo = 0;
    droppedUpTo = 0;
    // The seek to the end both measures the input and shows whether it can be positioned at all.
    try {
        stream.seek(0, SeekOrigin::End);
        size = static_cast<std::uint64_t>(stream.tell());
    } catch (const std::string&) {
        // An input read once: a second reset cannot start it over.
        if (unpositioned == Unpositioned::Refused || readingOnce) {
            throw;
        }
        readingOnce = true;
        size = 0;
        platform::widenPipe(stream.nativeFile());
    }
    if (!readingOnce) {
        mapping = platform::mapFile(stream.nativeFile(), size);
    }
    // Allocated only where no mapping was had, and kept over later resets.
    if (mapping.bytes == nullptr && buffer.empty()) {
        buffer.resize(bufferSize);
    }
}

void InputView::follow(std::uint64_t position)
{
    // Reading in goes by strides, not on each call: position 0 reads in up to 512 KiB, and nothing
    // more is asked for until the position passes 256 KiB. Starting at readInUpTo avoids asking
    // for the same pages twice.
    if (position + ReadAhead > readInUpTo) {
        const std::uint64_t from = std::max(readInUpTo, position);
        readInUpTo = position + 2 * ReadAhead;
        platform::readIn(mapping, from, readInUpTo - from);
    }
    // Dropping waits until 1 MiB lies behind, then leaves the last 512 KiB. The pinner is asked
    // only when its bytes start inside the part to be dropped.
    if (position > droppedUpTo + 2 * DropLag) {
        if (pinnedFrom < position - DropLag) {
            askPinner();
        }
        platform::drop(mapping, droppedUpTo, position - DropLag - droppedUpTo);
        droppedUpTo = position - DropLag;
    }
}

bool InputView::fill(std::uint64_t position, std::uint64_t count)
{
    // After a failed read nothing more is read: the input ends there.
    if (readFailed) {
        return false;
    }
    if (readingOnce) {
        return readOn(position, count);
    }
    if (position >= size) {
        return false;
    }
    askPinner(); // the buffer's bytes are about to be read over
    // Position 100000 starts the buffer at 91808; one below 8192 starts it at 0.
    bufferStart = position - std::min<std::uint64_t>(position, LookBehind);
    const auto wanted =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), size - bufferStart));
    stream.seek(static_cast<std::int64_t>(bufferStart), SeekOrigin::Start);
    bufferFill = stream.read(buffer.data(), wanted);
    // wanted was already limited to what the measured size leaves, so a short read here is a
    // failure and not the end.
    if (bufferFill < wanted) {
        readFailed = true;
    }
    endReached = bufferStart + bufferFill == size;
    return holds(position, count);
}

bool InputView::readOn(std::uint64_t position, std::uint64_t count)
{
    // What lies before the buffer has gone by.
    if (position < bufferStart) {
        readFailed = true;
        return false;
    }
    askPinner(); // the buffer's bytes are about to move
    // With a buffer of bytes 0 to 1048576 and position 1040000, keepFrom is 1031808: the last
    // 16768 bytes move to the front and reading goes on behind them.
    const std::uint64_t keepFrom =
        std::max(bufferStart, position - std::min<std::uint64_t>(position, LookBehind));
    const std::uint64_t end = bufferStart + bufferFill;
    if (keepFrom < end) {
        const auto kept = static_cast<std::size_t>(end - keepFrom);
        std::memmove(buffer.data(), buffer.data() + (keepFrom - bufferStart), kept);
        bufferFill = static_cast<std::uint32_t>(kept);
    } else {
        bufferFill = 0;
    }
    // When position lies far ahead, keepFrom is past the end of the buffer; bufferStart then stays
    // at the stream's own place and the loop below catches up. The buffer is empty in that case,
    // so it can take the skipped bytes.
    bufferStart = std::min(keepFrom, end);
    // Bytes up to keepFrom that were never in the buffer are read past.
    while (!endReached && bufferStart < keepFrom) {
        const auto wanted = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(keepFrom - bufferStart, buffer.size()));
        const std::uint32_t got = stream.read(buffer.data(), wanted);
        bufferStart += got;
        endReached = got < wanted;
    }
    if (!endReached) {
        const auto room = static_cast<std::uint32_t>(buffer.size() - bufferFill);
        const std::uint32_t got = stream.read(buffer.data() + bufferFill, room);
        bufferFill += got;
        endReached = got < room;
    }
    // A read that failed is no end: what came after it is not known.
    if (endReached && stream.readError()) {
        readFailed = true;
        return false;
    }
    // The length grows with what has been read; once endReached is set it is final, and holds()
    // accepts a request that runs past it.
    size = bufferStart + bufferFill;
    return holds(position, count);
}

std::uint32_t InputView::read(std::uint64_t position, std::uint8_t* out, std::uint32_t count)
{
    if (mapping.bytes != nullptr) {
        if (position >= size || readFailed) {
            return 0;
        }
        follow(position);
        const auto piece =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size - position));
        const std::uint8_t* from = mapping.bytes + position;
        auto readPiece = [&] { std::memcpy(out, from, piece); };
        readFailed = !platform::readGuarded(readPiece);
        return readFailed ? 0 : piece;
    }
    std::uint32_t copied = 0;
    // Each round copies up to the end of the buffer and the next one moves it on, so count may be
    // larger than the buffer. After a failure, bytes still in the buffer are handed out before the
    // loop stops.
    while (copied < count) {
        const std::uint64_t at = position + copied;
        if (!holds(at, 1) && !fill(at, 1)) {
            break;
        }
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(count - copied, bufferStart + bufferFill - at));
        std::memcpy(out + copied, buffer.data() + (at - bufferStart), piece);
        copied += piece;
    }
    return copied;
}

std::uint32_t InputView::readFromFile(std::uint64_t position, std::uint8_t* out,
                                      std::uint32_t count)
{
    // Mapped, this path leaves follow() out, so reading far back does not disturb the window of
    // pages.
    if (mapping.bytes == nullptr) {
        return read(position, out, count);
    }
    if (position >= size || readFailed) {
        return 0;
    }
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size - position));
    std::uint32_t copied = 0;
    while (copied < wanted) {
        const std::int64_t got =
            platform::readAt(stream.nativeFile(), position + copied, out + copied, wanted - copied);
        if (got <= 0) {
            readFailed = true; // an error, or the file ends early
            break;
        }
        copied += static_cast<std::uint32_t>(got);
    }
    return copied;
}

// Never reads or moves anything: it only looks at what is there, and a range reaching past the end
// gives null, not a shorter piece.
const std::uint8_t* InputView::bytesAt(std::uint64_t position, std::uint64_t count) const
{
    if (mapping.bytes != nullptr) {
        return position + count <= size ? mapping.bytes + position : nullptr;
    }
    const std::uint64_t end = bufferStart + bufferFill;
    return position >= bufferStart && position + count <= end
               ? buffer.data() + (position - bufferStart)
               : nullptr;
}

// One pinner at a time: a later call replaces the pinner and its start without asking the earlier
// one to write.
void InputView::pin(std::uint64_t from, Pinner& pinnedBy)
{
    pinner = &pinnedBy;
    pinnedFrom = from;
}

void InputView::askPinner()
{
    if (pinner != nullptr) {
        Pinner* const asked = pinner;
        // Cleared before the call, so that a pin made from within writePinned() is kept and a
        // nested request does not ask the same pinner again.
        pinner = nullptr;
        asked->writePinned();
    }
}

} // namespace sorvex
