#include "io/InputView.h"

#include <algorithm>
#include <cstring>

namespace sorvex {

InputView::InputView(ByteStream& input, std::uint32_t bufferedSize)
    : stream(input), bufferSize(std::max<std::uint32_t>(bufferedSize, 1))
{
}

InputView::~InputView()
{
    platform::unmapFile(mapping);
}

void InputView::reset()
{
    stream.seek(0, SeekOrigin::End);
    size = static_cast<std::uint64_t>(stream.tell());
    bufferStart = 0;
    bufferFill = 0;
    readFailed = false;
    platform::unmapFile(mapping);
    mapping = platform::mapFile(stream.nativeFile(), size);
    populatedUpTo = 0;
    releasedUpTo = 0;
    if (mapping.bytes == nullptr && buffer.empty()) {
        buffer.resize(bufferSize);
    }
}

void InputView::follow(std::uint64_t position)
{
    if (position + ReadAhead > populatedUpTo) {
        const std::uint64_t from = std::max(populatedUpTo, position);
        populatedUpTo = position + 2 * ReadAhead;
        platform::populate(mapping, from, populatedUpTo - from);
    }
    if (position > releasedUpTo + 2 * ReleaseLag) {
        platform::release(mapping, releasedUpTo, position - ReleaseLag - releasedUpTo);
        releasedUpTo = position - ReleaseLag;
    }
}

bool InputView::fill(std::uint64_t position)
{
    // After a failed read nothing more is read: the input ends there.
    if (position >= size || readFailed) {
        return false;
    }
    // The walk looks up to a frame ahead (its check words, the header after
    // it) and then goes on just past the frame's start: what lies shortly
    // before position stays, so that it is not read again.
    const std::uint64_t behind =
        std::min<std::uint64_t>(std::min<std::uint64_t>(position, LookBehind), buffer.size() / 2);
    bufferStart = position - behind;
    const auto wanted =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), size - bufferStart));
    stream.seek(static_cast<std::int64_t>(bufferStart), SeekOrigin::Start);
    bufferFill = stream.read(buffer.data(), wanted);
    if (bufferFill < wanted) {
        readFailed = true;
    }
    return holds(position);
}

std::uint64_t InputView::find(std::uint8_t byte, std::uint64_t from, std::uint64_t to)
{
    to = std::min(to, size);
    while (from < to && !readFailed) {
        const std::uint8_t* begin = nullptr;
        std::uint64_t available = 0;
        if (mapping.bytes != nullptr) {
            follow(from);
            begin = mapping.bytes + from;
            available = std::min(to - from, ReadAhead);
        } else {
            if (!holds(from) && !fill(from)) {
                break;
            }
            begin = buffer.data() + (from - bufferStart);
            available = std::min(to, bufferStart + bufferFill) - from;
        }
        const auto count = static_cast<std::size_t>(available);
        const std::uint8_t* hit = nullptr;
        if (mapping.bytes != nullptr) {
            readFailed = !platform::findInMapping(begin, count, byte, hit);
        } else {
            hit = static_cast<const std::uint8_t*>(std::memchr(begin, byte, count));
        }
        if (hit != nullptr) {
            return from + static_cast<std::uint64_t>(hit - begin);
        }
        from += count;
    }
    return to;
}

std::uint32_t InputView::copy(std::uint64_t position, std::uint8_t* out, std::uint32_t count)
{
    if (mapping.bytes != nullptr) {
        if (position >= size || readFailed) {
            return 0;
        }
        follow(position);
        const auto piece =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size - position));
        readFailed = !platform::copyFromMapping(out, mapping.bytes + position, piece);
        return readFailed ? 0 : piece;
    }
    std::uint32_t copied = 0;
    while (copied < count) {
        const std::uint64_t at = position + copied;
        if (!holds(at) && !fill(at)) {
            break;
        }
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(count - copied, bufferStart + bufferFill - at));
        std::memcpy(out + copied, buffer.data() + (at - bufferStart), piece);
        copied += piece;
    }
    return copied;
}

const std::uint8_t* InputView::mapped(std::uint64_t position)
{
    if (mapping.bytes == nullptr || position >= size) {
        return nullptr;
    }
    follow(position);
    return mapping.bytes + position;
}

} // namespace sorvex
