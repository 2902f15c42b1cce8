#include "io/InputView.h"

#include "platform/Streams.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sorvex {

InputView::InputView(ByteStream& input, std::uint32_t bufferSize)
    : stream(input), capacity(std::max(bufferSize, MinimumBufferSize))
{
}

void InputView::reset(Unpositioned unpositioned, std::uint64_t from)
{
    windowStart = 0;
    windowFill = 0;
    ended = false;
    readFailed = false;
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
        windowStart = std::min(from, size);
    }
    if (!buffer) {
        buffer.reset(new std::uint8_t[capacity]);
    }
}

void InputView::readOn(std::uint64_t from)
{
    const auto kept = static_cast<std::uint32_t>(end() - from);
    std::memmove(buffer.get(), at(from), kept);
    windowStart = from;
    windowFill = kept;
    if (ended) {
        return;
    }
    std::uint8_t* const room = buffer.get() + kept;
    if (readingOnce) {
        // A pipe hands over what its writer wrote so far: read until the
        // buffer is full or nothing more comes.
        const std::uint32_t wanted = capacity - kept;
        std::uint32_t got = 0;
        for (std::uint32_t part = 1; got < wanted && part > 0; got += part) {
            part = stream.read(room + got, wanted - got);
        }
        windowFill += got;
        size = end();
        // A read that failed is no end: what came after it is not known.
        ended = got < wanted;
        readFailed = ended && stream.readError();
        return;
    }
    const auto wanted =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity - kept, size - end()));
    const std::uint32_t got = wanted > 0 ? stream.readAt(end(), room, wanted) : 0;
    windowFill += got;
    // Short of the length measured: a read error, or a file cut short.
    readFailed = got < wanted;
    ended = readFailed || end() == size;
}

} // namespace sorvex
