#pragma once

#include <cstdint>

namespace sorvex {

// The first sync word (0B 77) that starts in [from, end); with screened, the
// first whose header may be valid, by a screen never stricter than
// Ac3FrameHeader::parse. Bytes up to limit can be read, and at least end[0].
// Sixteen places are compared at once where the processor can (and 21 bytes
// are there to read): first right where the search starts (the next frame
// is often there, or a few bytes on), and wherever 0B bytes are common;
// elsewhere the C library finds the next 0B fastest. No input costs a call
// per byte, nor a header judged in full per sync word that cannot start one.
// Returns end when there is none.
const std::uint8_t* findSyncWord(const std::uint8_t* from, const std::uint8_t* end,
                                 const std::uint8_t* limit, bool screened);

} // namespace sorvex
