#pragma once

#include "ac3/Ac3FrameHeader.h"

#include <array>
#include <cstdint>

namespace sorvex {

// Whether a frame's check words hold: CRC-16 with the polynomial
// x^16 + x^15 + x^2 + 1, most significant bit first, initial value 0, over
// the frame after its sync word leaves no remainder; in AC-3 over each of
// the two parts that crc1 and crc2 guard, split at the frame's 5/8 point,
// in E-AC-3 over the whole.
//
// Candidate frames overlap where a false sync word follows another (one
// every few bytes, each claiming up to 4096 bytes), so no frame is checked
// from scratch: the running remainder of the input is kept for the last few
// KiB, and the remainder of any stretch follows from those at its two ends.
// Each input byte is read once, however many candidates cover it.
class FrameCheck {
public:
    // True when the frame at start, as header describes it, lies whole in
    // frame, the input's bytes from start on (available of them: all up to
    // the input's end, or at least the largest frame), and its check words
    // hold. Frames asked about in the order of their starts, as a walk meets
    // them, cost only the bytes between them; in another order, more is read
    // again.
    bool holds(std::uint64_t start, const Ac3FrameHeader& header, const std::uint8_t* frame,
               std::uint64_t available);
    // Forgets what was read, for a new walk.
    void reset() { frontier = NoFrontier; }

private:
    // Whether the stretch [from, to) of the input leaves no remainder; to is
    // at most 4096 bytes past from, and bytes holds the input from from on,
    // up to end.
    bool stretchHolds(std::uint64_t from, std::uint64_t to, const std::uint8_t* bytes,
                      std::uint64_t end);
    // Makes the remainders known up to to, and a little further where bytes
    // (the input from frontier on, up to end) go further.
    void readUpTo(std::uint64_t to, const std::uint8_t* bytes, std::uint64_t end);
    std::uint16_t remainderAt(std::uint64_t position) const
    {
        return remainders[position % remainders.size()];
    }

    static constexpr std::uint64_t NoFrontier = ~std::uint64_t{0};

    // The running remainder after each position read, from origin up to
    // frontier; the last remainders.size() of them are kept.
    std::array<std::uint16_t, 8192> remainders{};
    std::uint64_t origin = 0;
    std::uint64_t frontier = NoFrontier;
};

} // namespace sorvex
