#include "ac3/SyncSearch.h"

#include "ac3/Ac3FrameHeader.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sorvex {

namespace {

// The screen of one place, with the bytes of its header up to byte 5 there
// to read: never stricter than Ac3FrameHeader::parse, it leaves out a
// reserved bsid (byte 5 past 0x87), AC-3 (byte 5 up to 0x57) with a
// reserved sample rate or frame size (byte 4 past 0xBF, or a code past 37),
// and E-AC-3 with stream type 3 (byte 2 past 0xBF) or a reserved rate
// (byte 4 past 0xEF).
bool plausible(const std::uint8_t* at)
{
    if (at[5] > 0x87) {
        return false;
    }
    if (at[5] <= 0x57) {
        return at[4] <= 0xBF && (at[4] & 0x3F) <= 37;
    }
    return at[2] <= 0xBF && at[4] <= 0xEF;
}

#if defined(__SSE2__)
constexpr std::ptrdiff_t laneCount = 16;
// A step: 64 places, four sets of sixteen, and the bytes the screen reads
// past the last of them.
constexpr std::ptrdiff_t stepSize = 4 * laneCount;
constexpr std::ptrdiff_t stepReads = stepSize + Ac3FrameHeader::SyncInfoSize;

__m128i load(const std::uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The sixteen places from at that hold a sync word.
__m128i syncWordsAt(const std::uint8_t* at)
{
    return _mm_and_si128(
        _mm_cmpeq_epi8(load(at), _mm_set1_epi8(static_cast<char>(Ac3FrameHeader::SyncByte0))),
        _mm_cmpeq_epi8(load(at + 1), _mm_set1_epi8(static_cast<char>(Ac3FrameHeader::SyncByte1))));
}

// Of the sixteen places from at, those plausible() passes.
std::uint64_t plausibleAt(const std::uint8_t* at)
{
    // a <= limit, for unsigned bytes.
    const auto atMost = [](__m128i a, int limit) {
        return _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8(static_cast<char>(limit))), a);
    };
    const __m128i byte2 = load(at + 2);
    const __m128i byte4 = load(at + 4);
    const __m128i byte5 = load(at + 5);
    const __m128i ac3 = atMost(byte5, 0x57);
    const __m128i ac3Valid =
        _mm_and_si128(atMost(byte4, 0xBF), atMost(_mm_and_si128(byte4, _mm_set1_epi8(0x3F)), 37));
    const __m128i eac3Valid = _mm_and_si128(atMost(byte2, 0xBF), atMost(byte4, 0xEF));
    const __m128i valid =
        _mm_and_si128(atMost(byte5, 0x87),
                      _mm_or_si128(_mm_and_si128(ac3, ac3Valid), _mm_andnot_si128(ac3, eac3Valid)));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(valid));
}

// The first step from at, before stepsEnd, with a sync word among its
// places, which found then holds, a bit each; or the first step at or past
// stepsEnd. Every step costs the same, whatever its bytes: no branch but
// the one that finds.
const std::uint8_t* findStepSse2(const std::uint8_t* at, const std::uint8_t* stepsEnd,
                                 std::uint64_t& found)
{
    for (; at < stepsEnd; at += stepSize) {
        const __m128i sets[] = {syncWordsAt(at), syncWordsAt(at + laneCount),
                                syncWordsAt(at + 2 * laneCount), syncWordsAt(at + 3 * laneCount)};
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(sets[0], sets[1]),
                                           _mm_or_si128(sets[2], sets[3]))) != 0) {
            found = 0;
            for (int set = 0; set < 4; ++set) {
                found |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(sets[set]))}
                         << (set * laneCount);
            }
            return at;
        }
    }
    return at;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same, 32 places at a time, where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256i syncWordsAt32(const std::uint8_t* at)
{
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    return _mm256_and_si256(
        _mm256_cmpeq_epi8(first, _mm256_set1_epi8(static_cast<char>(Ac3FrameHeader::SyncByte0))),
        _mm256_cmpeq_epi8(second, _mm256_set1_epi8(static_cast<char>(Ac3FrameHeader::SyncByte1))));
}

__attribute__((target("avx2"))) const std::uint8_t*
findStepAvx2(const std::uint8_t* at, const std::uint8_t* stepsEnd, std::uint64_t& found)
{
    for (; at < stepsEnd; at += stepSize) {
        const __m256i low = syncWordsAt32(at);
        const __m256i high = syncWordsAt32(at + 2 * laneCount);
        const __m256i any = _mm256_or_si256(low, high);
        if (!_mm256_testz_si256(any, any)) {
            found = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
                    std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))}
                        << (2 * laneCount);
            return at;
        }
    }
    return at;
}

using FindStep = const std::uint8_t* (*)(const std::uint8_t*, const std::uint8_t*, std::uint64_t&);
const FindStep findStep = platform::hasAvx2() ? findStepAvx2 : findStepSse2;
#else
const auto findStep = findStepSse2;
#endif
#endif

} // namespace

const std::uint8_t* SyncSearch::next()
{
    if (pending != 0) {
        const std::uint8_t* const at = lanes + __builtin_ctzll(pending);
        pending &= pending - 1;
        return at;
    }
#if defined(__SSE2__)
    // Steps while what they read lies before limit; the places of the last
    // step that lie at or past end do not count.
    const std::uint8_t* const stepsEnd =
        limit - from >= stepReads ? std::min(end, limit - stepReads + 1) : from;
    while (from < stepsEnd) {
        std::uint64_t found = 0;
        const std::uint8_t* const at = (sixteen ? findStepSse2 : findStep)(from, stepsEnd, found);
        from = at;
        if (at >= stepsEnd) {
            break;
        }
        from = at + stepSize;
        if (end - at < stepSize) {
            found &= (std::uint64_t{1} << (end - at)) - 1;
        }
        if (screened) {
            std::uint64_t plausibleOnes = 0;
            for (int set = 0; set < 4; ++set) {
                if (((found >> (set * laneCount)) & 0xFFFF) != 0) {
                    plausibleOnes |= plausibleAt(at + set * laneCount) << (set * laneCount);
                }
            }
            found &= plausibleOnes;
        }
        if (found != 0) {
            lanes = at;
            pending = found & (found - 1);
            return lanes + __builtin_ctzll(found);
        }
    }
    if (from >= end) {
        from = end;
        return end;
    }
#endif
    // The last few places before limit, one at a time.
    for (const std::uint8_t* place = from; place < end; ++place) {
        if (place[0] == Ac3FrameHeader::SyncByte0 && place[1] == Ac3FrameHeader::SyncByte1 &&
            (!screened || limit - place <= Ac3FrameHeader::SyncInfoSize || plausible(place))) {
            from = place + 1;
            return place;
        }
    }
    from = end;
    return end;
}

} // namespace sorvex
