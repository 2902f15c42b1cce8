#pragma once

#include <cstddef>
#include <cstdint>

// The check words of frames worked out the plain way, bit by bit, apart
// from the program's table-driven check; it needs nothing of the test
// framework, so that the fuzz target uses it too.
namespace sorvex::test {

// The running remainder of count bytes under CRC-16 with the polynomial
// x^16 + x^15 + x^2 + 1, most significant bit first, from start.
std::uint16_t referenceCrc16(const std::uint8_t* bytes, std::size_t count, std::uint16_t start = 0);

// Where an AC-3 frame of size bytes splits between the part crc1 guards
// and the part crc2 guards: its 5/8 point, in whole 16-bit words.
std::size_t fiveEighthsOf(std::size_t size);

// Whether a whole frame's check words hold: in E-AC-3 over the frame after
// its sync word, in AC-3 over each of the two parts.
bool referenceCheckWordsHold(const std::uint8_t* frame, std::size_t size, bool eac3);

} // namespace sorvex::test
