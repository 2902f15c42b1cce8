#pragma once

#include "ac3/Ac3FrameHeader.h"
#include "io/ByteStream.h"

#include <cstdint>
#include <vector>

namespace sorvex {

// Looks for a "Xing" or "Info" tag at byte 32 of the frame that header
// describes. Nothing in a conversion calls it.
class VbrHeaderProbe {
public:
    virtual ~VbrHeaderProbe() = default;

    // Reads header.frameSize bytes from stream; true when they carry a tag.
    virtual bool probe(ByteStream& stream);

    Ac3FrameHeader header;
    bool isInfoTag = false;

private:
    std::vector<std::uint8_t> buffer;
};

} // namespace sorvex
