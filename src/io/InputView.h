#pragma once

#include "io/ByteStream.h"

#include <cstdint>
#include <memory>

namespace sorvex {

// The bytes of an input, a window of them at a time in a buffer of its own:
// read by position where the input can be positioned, else read once, front
// to back (a pipe). Whoever walks the window moves it on when done with its
// start; the bytes it keeps move to the buffer's start, and the rest is read
// in after them. Nothing outside the buffer is ever touched, so a file that
// changes under the run is at worst a short read.
class InputView {
public:
    static constexpr std::uint32_t DefaultBufferSize = std::uint32_t{1} << 20;
    // Smaller buffers are made this large: the first window holds what the
    // container check reads of the input's start, and a window more than
    // what one frame's judgement reads past its start.
    static constexpr std::uint32_t MinimumBufferSize = std::uint32_t{128} << 10;

    explicit InputView(ByteStream& stream, std::uint32_t bufferSize = DefaultBufferSize);
    InputView(const InputView&) = delete;
    InputView& operator=(const InputView&) = delete;

    // What reset does with an input that cannot be positioned.
    enum class Unpositioned { Refused, ReadOnce };
    // Measures the input anew (its end is its length) and empties the
    // window, which then stands at from (of an input read once, 0). An
    // input that cannot be positioned is read once when allowed; else, and
    // the second time, reset throws the byte stream's message.
    void reset(Unpositioned unpositioned = Unpositioned::Refused, std::uint64_t from = 0);
    bool readOnce() const { return readingOnce; }
    // The input's length; read once, as much of it as was read so far.
    std::uint64_t length() const { return size; }

    // The window: the input's bytes [start(), end()), in memory from data().
    const std::uint8_t* data() const { return buffer.get(); }
    std::uint64_t start() const { return windowStart; }
    std::uint64_t end() const { return windowStart + windowFill; }
    // The bytes from position on (position in the window, or at its end).
    const std::uint8_t* at(std::uint64_t position) const
    {
        return buffer.get() + (position - windowStart);
    }
    // Nothing lies past the window: it ends where the input does, or where
    // it could not be read further.
    bool last() const { return ended; }
    // Moves the window to start at from (within it, or at its end): the
    // bytes before from are let go, the rest move to the buffer's start, and
    // the buffer is filled after them as far as the input goes; when the
    // input ends there, or cannot be read further, the window is the last.
    void readOn(std::uint64_t from);
    // True once the input could not be read as far as its length promised
    // (a read error, or an input cut short since it was measured), or a
    // read of an input read once failed.
    bool failed() const { return readFailed; }

private:
    ByteStream& stream;
    std::uint32_t capacity;
    // Not cleared when made: a small input touches only the pages it fills.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint64_t windowStart = 0;
    std::uint32_t windowFill = 0;
    std::uint64_t size = 0;
    bool ended = false;
    bool readFailed = false;
    bool readingOnce = false;
};

} // namespace sorvex
