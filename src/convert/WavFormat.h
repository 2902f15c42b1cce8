#pragma once

#include "ac3/Ac3FrameHeader.h"
#include "riff/Ac3WavWriter.h"

#include <cstdint>

// What the WAV file's format chunk says of a stream, taken from its frames:
// where the AC-3 words meet the WAV ones.
namespace sorvex {

class StreamStatistics;

// The speaker positions of A/52 channels (a set of Ac3Channel bits), and of
// the LFE channel when lfeOn.
std::uint32_t speakersOf(std::uint16_t ac3Channels, bool lfeOn);

// Sub-format, samples per frame, channels, speakers and sample rate of the
// stream whose reference frame this is.
Ac3WavWriter::StreamInfo streamInfoOf(const Ac3FrameHeader& reference);

// All the format chunk takes of a stream once its deciding walk has ended:
// the above of its reference, and of what the walk counted the block
// alignment and the average bytes per second.
void describeStream(const Ac3FrameHeader& reference, const StreamStatistics& counted,
                    Ac3WavWriter& writer);

} // namespace sorvex
