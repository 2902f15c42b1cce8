#include "ac3/FrameCheck.h"

#include "io/InputView.h"

#include <algorithm>

namespace sorvex {

namespace {

// x^16 + x^15 + x^2 + 1 without its top term.
constexpr std::uint16_t polynomial = 0x8005;
// The longest stretch a frame check covers: the largest E-AC-3 frame.
constexpr std::uint32_t maxStretch = 4096;

// The remainder's step for each value of its top byte.
constexpr std::array<std::uint16_t, 256> makeStepTable()
{
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t top = 0; top < 256; ++top) {
        std::uint32_t r = top << 8;
        for (int bit = 0; bit < 8; ++bit) {
            r = (r & 0x8000) != 0 ? (r << 1) ^ polynomial : r << 1;
        }
        table[top] = static_cast<std::uint16_t>(r);
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> stepTable = makeStepTable();

// a times b modulo the polynomial.
std::uint16_t multiply(std::uint16_t a, std::uint16_t b)
{
    std::uint32_t r = 0;
    for (int bit = 15; bit >= 0; --bit) {
        r = (r & 0x8000) != 0 ? (r << 1) ^ polynomial : r << 1;
        if (((a >> bit) & 1) != 0) {
            r ^= b;
        }
    }
    return static_cast<std::uint16_t>(r);
}

// x^(8n) modulo the polynomial for n up to maxStretch: what n more bytes make
// of a remainder.
struct ByteShifts {
    std::array<std::uint16_t, maxStretch + 1> power{};
    ByteShifts()
    {
        power[0] = 1;
        for (std::size_t n = 1; n < power.size(); ++n) {
            // Times x^8: a zero byte through the step table.
            const std::uint16_t r = power[n - 1];
            power[n] = static_cast<std::uint16_t>((r << 8) ^ stepTable[r >> 8]);
        }
    }
};
const ByteShifts byteShifts;

} // namespace

bool FrameCheck::holds(InputView& input, std::uint64_t start, const Ac3FrameHeader& header)
{
    constexpr std::uint64_t syncWordSize = 2;
    const std::uint64_t end = start + header.frameSize;
    if (header.frameSize <= syncWordSize || end > input.length()) {
        return false;
    }
    if (header.kind == Ac3FrameHeader::Kind::Eac3) {
        return stretchHolds(input, start + syncWordSize, end);
    }
    // crc1 guards the frame up to its 5/8 point, crc2 the rest.
    const std::uint64_t size = header.frameSize;
    const std::uint64_t fiveEighths = start + (((size >> 2) + (size >> 4)) << 1);
    return stretchHolds(input, start + syncWordSize, fiveEighths) &&
           stretchHolds(input, fiveEighths, end);
}

bool FrameCheck::stretchHolds(InputView& input, std::uint64_t from, std::uint64_t to)
{
    // Remainders are kept from origin on, the last remainders.size() of them:
    // a stretch that starts outside what is kept starts a new origin.
    const std::uint64_t kept = remainders.size() - 1;
    const bool known =
        frontier != NoFrontier && from <= frontier && from >= origin && frontier - from <= kept;
    if (!known) {
        origin = from;
        frontier = from;
        remainders[from % remainders.size()] = 0;
    }
    if (!readUpTo(input, to)) {
        return false;
    }
    // The remainder at to is that at from moved on by the stretch's bytes,
    // plus the stretch's own: the stretch leaves none when the two agree.
    const std::uint64_t length = to - from;
    return remainderAt(to) == multiply(remainderAt(from), byteShifts.power[length]);
}

bool FrameCheck::readUpTo(InputView& input, std::uint64_t to)
{
    while (frontier < to) {
        const auto wanted =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(to - frontier, chunk.size()));
        const std::uint32_t got = input.copy(frontier, chunk.data(), wanted);
        std::uint16_t r = remainderAt(frontier);
        for (std::uint32_t i = 0; i < got; ++i) {
            r = static_cast<std::uint16_t>((r << 8) ^ stepTable[(r >> 8) ^ chunk[i]]);
            remainders[(frontier + 1 + i) % remainders.size()] = r;
        }
        frontier += got;
        if (got != wanted) {
            return false;
        }
    }
    return true;
}

} // namespace sorvex
