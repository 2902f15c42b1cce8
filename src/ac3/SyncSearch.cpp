#include "ac3/SyncSearch.h"

#include "ac3/Ac3FrameHeader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvex {

namespace {

constexpr std::uint8_t syncByte0 = 0x0B;
constexpr std::uint8_t syncByte1 = 0x77;

#if defined(__SSE2__)
// Sixteen places at once: those that hold a sync word, those that hold a 0B,
// and, of the sync words, those whose header may be valid. The last is a
// screen, never stricter than Ac3FrameHeader::parse: a reserved bsid
// (byte 5 past 0x87), AC-3 (byte 5 up to 0x57) with a reserved sample rate
// or frame size (byte 4 past 0xBF, or a code past 37), E-AC-3 with stream
// type 3 (byte 2 past 0xBF) or a reserved rate (byte 4 past 0xEF).
struct SixteenPlaces {
    int syncWords;
    int firstBytes;
    int plausible;
};

SixteenPlaces lookAt(const std::uint8_t* at, bool screen)
{
    const auto load = [at](int offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
    };
    // a <= limit, for unsigned bytes.
    const auto atMost = [](__m128i a, int limit) {
        return _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8(static_cast<char>(limit))), a);
    };
    const __m128i firsts = _mm_cmpeq_epi8(load(0), _mm_set1_epi8(static_cast<char>(syncByte0)));
    const __m128i pairs =
        _mm_and_si128(firsts, _mm_cmpeq_epi8(load(1), _mm_set1_epi8(static_cast<char>(syncByte1))));
    SixteenPlaces places{_mm_movemask_epi8(pairs), _mm_movemask_epi8(firsts), 0};
    if (screen && places.syncWords != 0) {
        const __m128i byte2 = load(2);
        const __m128i byte4 = load(4);
        const __m128i byte5 = load(5);
        const __m128i ac3 = atMost(byte5, 0x57);
        const __m128i ac3Valid = _mm_and_si128(
            atMost(byte4, 0xBF), atMost(_mm_and_si128(byte4, _mm_set1_epi8(0x3F)), 37));
        const __m128i eac3Valid = _mm_and_si128(atMost(byte2, 0xBF), atMost(byte4, 0xEF));
        const __m128i valid =
            _mm_and_si128(atMost(byte5, 0x87), _mm_or_si128(_mm_and_si128(ac3, ac3Valid),
                                                            _mm_andnot_si128(ac3, eac3Valid)));
        places.plausible = _mm_movemask_epi8(_mm_and_si128(pairs, valid));
    } else {
        places.plausible = places.syncWords;
    }
    return places;
}
#endif

} // namespace

const std::uint8_t* SyncSearch::next()
{
    if (pending != 0) {
        const std::uint8_t* const at = lanes + __builtin_ctz(pending);
        pending &= pending - 1;
        return at;
    }
    while (from < end) {
#if defined(__SSE2__)
        constexpr std::ptrdiff_t laneCount = 16;
        constexpr std::ptrdiff_t read = laneCount + Ac3FrameHeader::SyncInfoSize;
        bool dense = true;
        while (dense && end - from >= laneCount && limit - from >= read) {
            const SixteenPlaces places = lookAt(from, screened);
            lanes = from;
            from += laneCount;
            if (places.plausible != 0) {
                const auto found = static_cast<unsigned>(places.plausible);
                pending = found & (found - 1);
                return lanes + __builtin_ctz(found);
            }
            dense = places.firstBytes != 0;
        }
        if (from >= end) {
            break;
        }
#endif
        const auto* hit = static_cast<const std::uint8_t*>(
            std::memchr(from, syncByte0, static_cast<std::size_t>(end - from)));
        if (hit == nullptr) {
            from = end;
            break;
        }
        from = hit + 1;
        if (hit[1] == syncByte1) {
            return hit;
        }
    }
    return end;
}

} // namespace sorvex
