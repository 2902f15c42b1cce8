/*
 * Tests a frame's check words, failing any start outside the window.
 */
#include "ac3/FrameScanner.h"

namespace sorvex {

bool FrameScanner::checkWordsHold(std::uint64_t position, const Ac3FrameHeader& header)
{
    if (position < bytes.start() || position >= bytes.end()) {
        return false;
    }
    // The length runs to the window's end, not the frame's.
    return check.holds(position, header, bytes.at(position), bytes.end() - position);
}

} // namespace sorvex
