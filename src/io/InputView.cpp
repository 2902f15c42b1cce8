#include "io/InputView.h"

#include <algorithm>
#include <cstring>

namespace sorvex {

InputView::InputView(ByteStream& input, std::uint32_t windowSize)
    : stream(input), window(std::max<std::uint32_t>(windowSize, 1))
{
}

void InputView::reset()
{
    stream.seek(0, SeekOrigin::End);
    size = static_cast<std::uint64_t>(stream.tell());
    windowStart = 0;
    windowFill = 0;
    readFailed = false;
}

bool InputView::fill(std::uint64_t position)
{
    // After a failed read nothing more is read: the input ends there.
    if (position >= size || readFailed) {
        return false;
    }
    windowStart = position;
    const auto wanted =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(window.size(), size - position));
    stream.seek(static_cast<std::int64_t>(position), SeekOrigin::Start);
    windowFill = stream.read(window.data(), wanted);
    if (windowFill < wanted) {
        readFailed = true;
    }
    return windowFill != 0;
}

std::uint64_t InputView::find(std::uint8_t byte, std::uint64_t from, std::uint64_t to)
{
    while (from < to) {
        if (!holds(from) && !fill(from)) {
            return to;
        }
        const std::uint8_t* begin = window.data() + (from - windowStart);
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(to, windowStart + windowFill) - from);
        const void* hit = std::memchr(begin, byte, count);
        if (hit != nullptr) {
            return from + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - begin);
        }
        from += count;
    }
    return to;
}

std::uint32_t InputView::copy(std::uint64_t position, std::uint8_t* out, std::uint32_t count)
{
    std::uint32_t copied = 0;
    while (copied < count) {
        const std::uint64_t at = position + copied;
        if (!holds(at) && !fill(at)) {
            break;
        }
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(count - copied, windowStart + windowFill - at));
        std::memcpy(out + copied, window.data() + (at - windowStart), piece);
        copied += piece;
    }
    return copied;
}

} // namespace sorvex
