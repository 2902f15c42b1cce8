#pragma once

#include <cstdint>

namespace sorvex {

// The sync words (0B 77) that start in [from, end), one after another;
// with screened, those whose header may be valid, by a screen never
// stricter than Ac3FrameHeader::parse. Bytes up to limit can be read, and
// at least end[0]. Sixteen places are compared at once where the processor
// can (and 21 bytes are there to read): first right where the search
// starts or goes on (the next frame is often there, or a few bytes on), and
// wherever 0B bytes are common; elsewhere the C library finds the next 0B
// fastest. No input costs a call per byte, nor a header judged in full per
// sync word that cannot start one, nor the same sixteen places compared
// twice.
class SyncSearch {
public:
    SyncSearch(const std::uint8_t* from, const std::uint8_t* end, const std::uint8_t* limit,
               bool screened)
        : from(from), end(end), limit(limit), screened(screened)
    {
    }
    // The first sync word, then each one after the last returned; end when
    // there is none left.
    const std::uint8_t* next();

private:
    const std::uint8_t* from; // where the search goes on, past lanes
    const std::uint8_t* end;
    const std::uint8_t* limit;
    bool screened;
    // Places found among sixteen compared at once, not returned yet.
    const std::uint8_t* lanes = nullptr;
    unsigned pending = 0;
};

} // namespace sorvex
