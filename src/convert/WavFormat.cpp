/*
 * Turns a reference frame header and the totals of a walk into the fields of the WAV format chunk.
 * The coding mode gives a set of channels, which a table maps to the speaker mask, while the
 * totals give the block alignment and the byte rate.
 */
#include "convert/WavFormat.h"

#include "ac3/CodingMode.h"
#include "convert/StreamStatistics.h"
#include "riff/Speaker.h"

#include <array>
#include <utility>

namespace sorvex {

namespace {

// Where each A/52 channel plays: the surround channel of 2/1 and 3/1 at the
// back centre, the two channels of 1+1 at the sides.
constexpr std::array<std::pair<std::uint16_t, std::uint32_t>, 8> speakerOfChannel = {{
    {Ac3Channel::Left, Speaker::FrontLeft},
    {Ac3Channel::Centre, Speaker::FrontCenter},
    {Ac3Channel::Right, Speaker::FrontRight},
    {Ac3Channel::LeftSurround, Speaker::BackLeft},
    {Ac3Channel::RightSurround, Speaker::BackRight},
    {Ac3Channel::Surround, Speaker::BackCenter},
    {Ac3Channel::Channel1, Speaker::SideLeft},
    {Ac3Channel::Channel2, Speaker::SideRight},
}};

} // namespace

std::uint32_t speakersOf(std::uint16_t ac3Channels, bool lfeOn)
{
    // The LFE channel is not in the table, so its speaker comes from the flag alone.
    std::uint32_t speakers = lfeOn ? Speaker::LowFrequency : 0;
    for (const auto& [channel, speaker] : speakerOfChannel) {
        if ((ac3Channels & channel) != 0) {
            speakers |= speaker;
        }
    }
    return speakers;
}

Ac3WavWriter::StreamInfo streamInfoOf(const Ac3FrameHeader& reference)
{
    const std::uint16_t channels = codingModeChannels(reference.acmod);
    // A coding mode outside A/52's has no channels, and no LFE beside them.
    const bool lfeOn = channels != 0 && reference.lfeOn;
    Ac3WavWriter::StreamInfo stream;
    stream.subFormat = reference.kind == Ac3FrameHeader::Kind::Eac3 ? Ac3FormatChunk::Eac3SubFormat
                                                                    : Ac3FormatChunk::Ac3SubFormat;
    stream.samplesPerFrame = reference.samplesPerFrame;
    // For 3/2 with LFE this is 5 + 1 = 6, and the mask below gets six speakers; both use the same
    // lfeOn so that count and mask agree.
    stream.channels = static_cast<std::uint16_t>(reference.channelCount() + (lfeOn ? 1 : 0));
    stream.channelMask = speakersOf(channels, lfeOn);
    stream.sampleRate = reference.sampleRate;
    return stream;
}

void describeStream(const Ac3FrameHeader& reference, const StreamStatistics& counted,
                    Ac3WavWriter& writer)
{
    writer.setStreamInfo(streamInfoOf(reference));
    WaveFormatChunk& format = writer.formatChunk();
    // Frames of varying size have no common block, so the alignment falls back to one byte, which
    // divides data of any length.
    format.blockAlign = counted.constantFrameSize(reference) ? reference.frameSize : 1;
    // From bits to bytes, with any fraction dropped: 448000 bit/s becomes 56000.
    format.averageBytesPerSecond = counted.averageBitrate(reference) / 8;
}

} // namespace sorvex
