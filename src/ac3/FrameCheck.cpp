#include "ac3/FrameCheck.h"

#include <algorithm>
#include <cstring>

namespace sorvex {

namespace {

// x^16 + x^15 + x^2 + 1 without its top term. It is (x + 1)(x^15 + x + 1),
// and x^15 + x + 1 is primitive: x runs through all its 32767 nonzero
// remainders.
constexpr std::uint16_t polynomial = 0x8005;
constexpr std::uint16_t primitiveFactor = 0x8003; // x^15 + x + 1 without x^15's place
constexpr std::uint32_t primitiveOrder = 32767;

// steps[k][v]: the remainder of v x^(16 + 8k), for a byte v. Running the
// remainder r over bytes b0..b3: after one byte it is
// (r << 8) ^ steps[0][(r >> 8) ^ b0], after n bytes the sum of
// steps[n-1][(r >> 8) ^ b0], steps[n-2][(r & 0xFF) ^ b1], steps[n-3][b2],
// ..., steps[0][b(n-1)]: each from r directly. Worked out when compiled.
using StepTables = std::array<std::array<std::uint16_t, 256>, 8>;
constexpr StepTables makeStepTables()
{
    StepTables steps{};
    for (std::uint32_t v = 0; v < 256; ++v) {
        std::uint32_t r = v << 8;
        for (auto& table : steps) {
            for (int bit = 0; bit < 8; ++bit) {
                r = (r & 0x8000) != 0 ? (r << 1) ^ polynomial : r << 1;
            }
            r &= 0xFFFF;
            table[v] = static_cast<std::uint16_t>(r);
        }
    }
    return steps;
}
constexpr StepTables stepTables = makeStepTables();

// The logarithm, to the base x, of each nonzero remainder modulo the
// primitive factor; 0 has none, and a value no remainder moved on can
// reach, so that its comparisons fail. Worked out when compiled: a run
// that checks nothing never reads it.
using Logarithms = std::array<std::uint16_t, 1u << 15>;
constexpr Logarithms makeLogarithms()
{
    Logarithms of{};
    of[0] = 0xFFFF;
    std::uint32_t r = 1;
    for (std::uint32_t k = 0; k < primitiveOrder; ++k) {
        of[r] = static_cast<std::uint16_t>(k);
        r <<= 1;
        if ((r & 0x8000) != 0) {
            r ^= 0x8000 | primitiveFactor;
        }
    }
    return of;
}
constexpr Logarithms logarithms = makeLogarithms();

// Whether a remainder at the end of a stretch of length bytes is the one at
// its start moved on by those bytes (times x^(8 length)): then the stretch
// itself leaves none. Compared modulo each factor: modulo x + 1, where x is
// 1, the parities agree; modulo the primitive factor, the logarithms differ
// by 8 length.
bool movedOn(std::uint16_t atStart, std::uint16_t atEnd, std::uint64_t length)
{
    // Without a branch: whether a candidate holds is a coin toss to the
    // processor, and a wrong guess costs more than the whole test.
    const bool paritiesAgree = __builtin_parity(atStart) == __builtin_parity(atEnd);
    const auto reduce = [](std::uint16_t r) -> std::uint16_t {
        return static_cast<std::uint16_t>(r ^ (-(r >> 15) & primitiveFactor));
    };
    const std::uint16_t start = reduce(atStart);
    const std::uint16_t end = reduce(atEnd);
    // Both terms are below the order, length being at most 4096.
    std::uint32_t moved = logarithms[start] + 8 * static_cast<std::uint32_t>(length);
    moved -= moved >= primitiveOrder ? primitiveOrder : 0;
    return paritiesAgree & ((logarithms[end] == moved) | ((start | end) == 0));
}

} // namespace

bool FrameCheck::holds(std::uint64_t start, const Ac3FrameHeader& header, const std::uint8_t* frame,
                       std::uint64_t available)
{
    constexpr std::uint64_t syncWordSize = 2;
    const std::uint64_t size = header.frameSize;
    if (size <= syncWordSize || size > available) {
        return false;
    }
    const std::uint64_t end = start + available;
    const std::uint64_t frameEnd = start + size;
    if (header.kind == Ac3FrameHeader::Kind::Eac3) {
        return stretchHolds(start + syncWordSize, frameEnd, frame + syncWordSize, end);
    }
    // crc1 guards the frame up to its 5/8 point, crc2 the rest.
    const std::uint64_t fiveEighths = ((size >> 2) + (size >> 4)) << 1;
    return stretchHolds(start + syncWordSize, start + fiveEighths, frame + syncWordSize, end) &&
           stretchHolds(start + fiveEighths, frameEnd, frame + fiveEighths, end);
}

bool FrameCheck::stretchHolds(std::uint64_t from, std::uint64_t to, const std::uint8_t* bytes,
                              std::uint64_t end)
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
    if (frontier < to) {
        readUpTo(to, bytes + (frontier - from), end);
    }
    return movedOn(remainderAt(from), remainderAt(to), to - from);
}

void FrameCheck::readUpTo(std::uint64_t to, const std::uint8_t* bytes, std::uint64_t end)
{
    // A little past to: candidates close together each need only a few bytes
    // more. Never so far that a stretch's start is overwritten: a stretch
    // spans at most 4096 bytes, and 8192 remainders are kept.
    constexpr std::uint64_t readsAtLeast = 1024;
    const std::uint64_t last = std::min(std::max(to, frontier + readsAtLeast), end);
    const auto& steps = stepTables;
    std::uint16_t r = remainderAt(frontier);
    std::uint64_t at = frontier;
    // Eight bytes a step: the remainder after the eighth follows from r
    // directly, those between from r or from the one after the fourth, off
    // the path from one step to the next. The bytes are read into locals
    // first: they could otherwise be the remainders' memory as far as the
    // compiler knows, and be read again after every store.
    const auto keep = [this](std::uint64_t position, unsigned remainder) {
        remainders[position % remainders.size()] = static_cast<std::uint16_t>(remainder);
    };
    for (; at + 8 <= last; at += 8, bytes += 8) {
        std::uint8_t b[8];
        std::memcpy(b, bytes, sizeof b);
        const unsigned high = (r >> 8) ^ b[0];
        const unsigned low = (r & 0xFFu) ^ b[1];
        const unsigned fourth = steps[3][high] ^ steps[2][low] ^ steps[1][b[2]] ^ steps[0][b[3]];
        keep(at + 1, (unsigned{r} << 8) ^ steps[0][high]);
        keep(at + 2, steps[1][high] ^ steps[0][low]);
        keep(at + 3, steps[2][high] ^ steps[1][low] ^ steps[0][b[2]]);
        keep(at + 4, fourth);
        const unsigned fourthHigh = (fourth >> 8) ^ b[4];
        const unsigned fourthLow = (fourth & 0xFFu) ^ b[5];
        keep(at + 5, (fourth << 8) ^ steps[0][fourthHigh]);
        keep(at + 6, steps[1][fourthHigh] ^ steps[0][fourthLow]);
        keep(at + 7, steps[2][fourthHigh] ^ steps[1][fourthLow] ^ steps[0][b[6]]);
        r = static_cast<std::uint16_t>(steps[7][high] ^ steps[6][low] ^ steps[5][b[2]] ^
                                       steps[4][b[3]] ^ steps[3][b[4]] ^ steps[2][b[5]] ^
                                       steps[1][b[6]] ^ steps[0][b[7]]);
        keep(at + 8, r);
    }
    for (; at < last; ++at) {
        r = static_cast<std::uint16_t>((r << 8) ^ steps[0][(r >> 8) ^ *bytes++]);
        remainders[(at + 1) % remainders.size()] = r;
    }
    frontier = last;
}

} // namespace sorvex
