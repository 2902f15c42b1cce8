/*
 * Computes CRC remainders one bit at a time; a guarded range holds when its remainder, check word
 * included, is 0.
 */
#include "support/ReferenceCrc.h"

namespace sorvex::test {

std::uint16_t referenceCrc16(const std::uint8_t* bytes, std::size_t count, std::uint16_t start)
{
    std::uint32_t r = start;
    for (std::size_t i = 0; i < count; ++i) {
        r ^= std::uint32_t{bytes[i]} << 8;
        for (int bit = 0; bit < 8; ++bit) {
            r = (r & 0x8000) != 0 ? (r << 1) ^ 0x8005 : r << 1;
        }
        // Bits shifted past bit 15 are never tested, so dropping them once a byte is enough.
        r &= 0xFFFF;
    }
    return static_cast<std::uint16_t>(r);
}

std::size_t fiveEighthsOf(std::size_t size)
{
    // 1672 gives (418 + 104) * 2 = 1044, an even offset where 5/8 would be 1045.
    return ((size >> 2) + (size >> 4)) << 1;
}

bool referenceCheckWordsHold(const std::uint8_t* frame, std::size_t size, bool eac3)
{
    constexpr std::size_t syncWordSize = 2;
    if (eac3) {
        return referenceCrc16(frame + syncWordSize, size - syncWordSize) == 0;
    }
    const std::size_t split = fiveEighthsOf(size);
    return referenceCrc16(frame + syncWordSize, split - syncWordSize) == 0 &&
           referenceCrc16(frame + split, size - split) == 0;
}

} // namespace sorvex::test
