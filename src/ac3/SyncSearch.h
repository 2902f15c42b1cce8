#pragma once

#include "platform/Processor.h"

#include <cstdint>

namespace sorvex {

// The sync words (0B 77) that start in [from, end), one after another;
// with screened, those whose header may be valid, by a screen never
// stricter than Ac3FrameHeader::parse. Bytes up to limit can be read, and
// at least end[0]. Where the processor compares sixteen bytes at once (and
// 69 bytes are there to read), 64 places are compared a step, with no
// branch but the one taken where a sync word is; the header is screened
// only there. No input costs a call per byte or per window.
class SyncSearch {
public:
    using Lanes = platform::Lanes;

    SyncSearch(const std::uint8_t* from, const std::uint8_t* end, const std::uint8_t* limit,
               bool screened, Lanes lanes = Lanes::Widest)
        : from(from), end(end), limit(limit), screened(screened), sixteen(lanes == Lanes::Sixteen)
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
    bool sixteen;
    // Places found among those compared at once, not returned yet.
    const std::uint8_t* lanes = nullptr;
    std::uint64_t pending = 0;
};

} // namespace sorvex
