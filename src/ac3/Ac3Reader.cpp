#include "ac3/Ac3Reader.h"

#include <algorithm>
#include <limits>

namespace sorvex {

namespace {

constexpr std::uint8_t syncByte0 = 0x0B;
constexpr std::uint8_t syncByte1 = 0x77;

} // namespace

Ac3Reader::Ac3Reader(const std::string& name, int mode, std::uint32_t bufferSize)
    : StdioFile(name, mode), bytes(*this, bufferSize)
{
}

bool Ac3Reader::rewind()
{
    seek(0, SeekOrigin::Start);
    bytes.reset();
    start = 0;
    searchFrom = 0;
    windowFill = 0;
    check.reset();
    trustKnown = false;
    return true;
}

bool Ac3Reader::findSync()
{
    const std::uint64_t length = bytes.length();
    if (length < Ac3FrameHeader::SyncInfoSize) {
        return false;
    }
    // A frame start needs its synchronization information in the file.
    const std::uint64_t lastStart = length - Ac3FrameHeader::SyncInfoSize;
    while (searchFrom <= lastStart) {
        const std::uint64_t at = bytes.find(syncByte0, searchFrom, lastStart + 1);
        if (at > lastStart) {
            break;
        }
        windowFill = bytes.copy(at, window.data(), Ac3FrameHeader::WindowSize);
        searchFrom = at + 1;
        if (windowFill >= Ac3FrameHeader::SyncInfoSize && window[1] == syncByte1) {
            start = at;
            return true;
        }
    }
    searchFrom = std::max(searchFrom, lastStart + 1);
    return false;
}

const Ac3FrameHeader& Ac3Reader::currentHeader()
{
    current.parse(window, windowFill);
    while (!current.valid && findSync()) {
        current.parse(window, windowFill);
    }
    return current;
}

bool Ac3Reader::acceptFrame()
{
    if (firstFrame) {
        if (current.timelineSamples() == 0 || !frameTrusted()) {
            return false;
        }
        firstFrame = false;
        reference = current;
        referenceStart = start;
    } else if (!matchesReference()) {
        return false;
    }
    bitrates.insert(current.bitrate);
    ++accepted;
    sum += current.bitrate;
    sizesDiffer = sizesDiffer || current.frameSize != reference.frameSize;
    return true;
}

bool Ac3Reader::matchesReference() const
{
    return !firstFrame && start >= referenceStart && reference.matches(current);
}

std::int32_t Ac3Reader::skipFrame()
{
    const std::uint64_t span = std::min<std::uint64_t>(current.frameSize, bytes.length() - start);
    // Never back onto the same frame start, whatever header is current.
    searchFrom = start + std::max<std::uint64_t>(span, 1);
    return static_cast<std::int32_t>(span);
}

void Ac3Reader::skipRejectedFrame()
{
    if (frameTrusted()) {
        skipFrame();
    } else {
        searchFrom = start + 1;
    }
}

bool Ac3Reader::frameTrusted()
{
    if (!trustKnown || trustedStart != start) {
        // What follows is cheaper to look at than the check words.
        trusted = headerAt(start + current.frameSize) || check.holds(bytes, start, current);
        trustKnown = true;
        trustedStart = start;
    }
    return trusted;
}

bool Ac3Reader::headerAt(std::uint64_t position)
{
    Ac3FrameHeader::Window next{};
    const std::uint32_t count = bytes.copy(position, next.data(), Ac3FrameHeader::WindowSize);
    Ac3FrameHeader header;
    return count >= Ac3FrameHeader::SyncInfoSize && next[0] == syncByte0 && next[1] == syncByte1 &&
           header.parse(next, count);
}

std::uint32_t Ac3Reader::readFramePayload(std::uint8_t* buffer, std::uint32_t capacity)
{
    const std::uint32_t rest = current.frameSize - Ac3FrameHeader::SyncInfoSize;
    const std::uint64_t payloadStart = start + Ac3FrameHeader::SyncInfoSize;
    const std::uint32_t count = bytes.copy(payloadStart, buffer, std::min(rest, capacity));
    searchFrom = payloadStart + count;
    return count;
}

void Ac3Reader::computeAverageBitrate(std::uint64_t totalValidFrameSize, std::uint64_t sampleCount)
{
    if (reference.kind == Ac3FrameHeader::Kind::Eac3) {
        // Substreams share the duration of substream 0: the mean is the bits
        // over the time its samples cover.
        const std::uint64_t bits =
            sampleCount == 0 ? 0 : totalValidFrameSize * 8 * reference.sampleRate / sampleCount;
        average = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(bits, std::numeric_limits<std::uint32_t>::max()));
    } else if (bitrates.size() == 1) {
        average = std::uint32_t{*bitrates.begin()} * 1000;
    } else if (accepted == 0) {
        average = 0;
    } else {
        average = static_cast<std::uint32_t>(sum * 1000 / accepted);
    }
}

} // namespace sorvex
