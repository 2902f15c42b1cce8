#include "ac3/Ac3Reader.h"

#include <cstring>

namespace sorvex {

Ac3Reader::Ac3Reader(const std::string& name, int mode, std::uint32_t bufferSize)
    : StdioFile(name, mode), bytes(*this, bufferSize)
{
}

Ac3Reader::~Ac3Reader() = default;

bool Ac3Reader::rewind(InputView::Unpositioned unpositioned)
{
    bytes.reset(unpositioned);
    // What the first walk decided, the walks after it repeat.
    if (walk && !repeating && walk->referenceKnown()) {
        reference = walk->reference();
        referenceStart = walk->referenceStart();
        hidingFrames = walk->hidingFrames();
        repeating = true;
    }
    // A second walk accepts the frames the first did: where the first
    // accepted every frame of the reference's kind and rate, it need not
    // look inside them again.
    walk = repeating
               ? std::make_unique<StreamWalk>(bytes, 0, referenceStart, reference, hidingFrames > 0)
               : std::make_unique<StreamWalk>(bytes);
    current = WalkedFrame();
    return true;
}

bool Ac3Reader::findSync()
{
    while (!walk->next(current)) {
        if (!walk->atEdge()) {
            current = WalkedFrame();
            return false;
        }
        bytes.readOn(walk->resumeFrom());
    }
    if (!repeating && walk->referenceKnown()) {
        reference = walk->reference();
    }
    return true;
}

std::uint32_t Ac3Reader::readFramePayload(std::uint8_t* buffer, std::uint32_t capacity) const
{
    const std::uint32_t rest = current.span - Ac3FrameHeader::SyncInfoSize;
    // The frame lies in the window: the walk stopped at it within its reach.
    const std::uint32_t count = std::min(rest, capacity);
    std::memcpy(buffer, bytes.at(current.start + Ac3FrameHeader::SyncInfoSize), count);
    return count;
}

} // namespace sorvex
