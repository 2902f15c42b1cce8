#pragma once

#include "io/ByteStream.h"

#include <cstdint>
#include <vector>

namespace sorvex {

// The bytes of a seekable input by file position, through a window that
// moves where they are asked for. The window is filled through the stream's
// own seek and read.
class InputView {
public:
    static constexpr std::uint32_t DefaultWindowSize = std::uint32_t{1} << 20;

    explicit InputView(ByteStream& stream, std::uint32_t windowSize = DefaultWindowSize);
    InputView(const InputView&) = delete;
    InputView& operator=(const InputView&) = delete;

    // Measures the input anew (its end is its length) and empties the window;
    // throws the stream's message when the input cannot be positioned.
    void reset();
    std::uint64_t length() const { return size; }
    // The first position in [from, to) that holds byte, or to when none does
    // or the input cannot be read that far.
    std::uint64_t find(std::uint8_t byte, std::uint64_t from, std::uint64_t to);
    // Copies up to count bytes from position; returns how many there were,
    // fewer past the end of the input or of what could be read.
    std::uint32_t copy(std::uint64_t position, std::uint8_t* out, std::uint32_t count);
    // True once a read brought fewer bytes than the input's length promised:
    // a read error, or an input cut short since it was measured.
    bool failed() const { return readFailed; }

private:
    // Makes the window start at position; false when it holds nothing.
    bool fill(std::uint64_t position);
    bool holds(std::uint64_t position) const
    {
        return position >= windowStart && position - windowStart < windowFill;
    }

    ByteStream& stream;
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = 0;
    std::uint32_t windowFill = 0;
    std::uint64_t size = 0;
    bool readFailed = false;
};

} // namespace sorvex
