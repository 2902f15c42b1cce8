#include "ac3/Ac3Reader.h"

#include "ac3/SyncSearch.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace sorvex {

namespace {

constexpr std::uint8_t syncByte0 = 0x0B;
constexpr std::uint8_t syncByte1 = 0x77;

} // namespace

Ac3Reader::Ac3Reader(const std::string& name, int mode, std::uint32_t bufferSize)
    : StdioFile(name, mode), bytes(*this, bufferSize)
{
}

bool Ac3Reader::rewind(InputView::Unpositioned unpositioned)
{
    bytes.reset(unpositioned);
    start = 0;
    searchFrom = 0;
    current = Ac3FrameHeader();
    followedByHeader = false;
    check.reset();
    trustKnown = false;
    return true;
}

bool Ac3Reader::findSync()
{
    return scan(Stop::AtSyncWord, nullptr);
}

const Ac3FrameHeader& Ac3Reader::currentHeader()
{
    if (!current.valid) {
        scan(Stop::AtValidHeader, nullptr);
    }
    return current;
}

namespace {

// Whether bytes, available of them, open with a sync word and a valid header.
bool validHeader(const std::uint8_t* bytes, std::uint64_t available)
{
    if (available < Ac3FrameHeader::SyncInfoSize || bytes[0] != syncByte0 ||
        bytes[1] != syncByte1) {
        return false;
    }
    Ac3FrameHeader header;
    return header.parse(bytes, static_cast<std::uint32_t>(
                                   std::min<std::uint64_t>(available, Ac3FrameHeader::WindowSize)));
}

} // namespace

bool Ac3Reader::scan(Stop stop, std::uint32_t* passedOver)
{
    // Judging a frame start takes its bytes and those at its claimed end:
    // the largest frame and a window past it. A block with fewer holds the
    // input's end, and a frame start needs its synchronization information
    // before it.
    constexpr std::uint32_t lookAhead = Ac3FrameHeader::MaxFrameSize + Ac3FrameHeader::WindowSize;
    // What one block told: a frame start found in it, or how far it was
    // searched and whether it holds the input's end.
    struct Step {
        bool found = false;
        bool ended = false;
        std::uint64_t searchedTo = 0;
        std::uint64_t position = 0;
        Ac3FrameHeader header;
        bool followed = false;
        std::uint32_t span = 0;
        std::uint32_t passedOver = 0;
    };
    for (;;) {
        const std::uint64_t blockStart = searchFrom;
        // One guarded pass over a block finds the sync words and judges
        // their headers.
        const auto judge = [&](const std::uint8_t* block, std::size_t count) {
            Step step;
            const std::uint64_t blockEnd = blockStart + count;
            step.ended = count < lookAhead;
            step.searchedTo = step.ended
                                  ? blockStart + (count >= Ac3FrameHeader::SyncInfoSize
                                                      ? count - Ac3FrameHeader::SyncInfoSize + 1
                                                      : 0)
                                  : blockEnd - lookAhead + 1;
            const std::uint8_t* end = block + (step.searchedTo - blockStart);
            Ac3FrameHeader& candidate = step.header;
            const std::uint8_t* limit = block + count;
            SyncSearch syncWords(block, end, limit, /*screened=*/stop != Stop::AtSyncWord);
            for (const std::uint8_t* at = syncWords.next(); at != end; at = syncWords.next()) {
                const std::uint64_t position = blockStart + static_cast<std::uint64_t>(at - block);
                const std::uint64_t available = blockEnd - position;
                candidate.parse(at, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                        Ac3FrameHeader::WindowSize, available)));
                if (!candidate.valid && stop != Stop::AtSyncWord) {
                    continue;
                }
                const std::uint64_t next = candidate.frameSize;
                const bool followed =
                    candidate.valid && next < available && validHeader(at + next, available - next);
                if (stop == Stop::AtFrameThatCounts && !followed &&
                    !(counting(position, candidate) ||
                      trustedAt(position, candidate, at, available))) {
                    ++step.passedOver;
                    continue;
                }
                step.found = true;
                step.position = position;
                step.followed = followed;
                // The block holds the whole frame, or the input ends in it.
                step.span = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(candidate.frameSize, available));
                return step;
            }
            return step;
        };
        const std::optional<Step> step = bytes.withBytes(blockStart, lookAhead, judge);
        if (!step) {
            return false; // at the end, or the input could not be read
        }
        if (passedOver != nullptr) {
            *passedOver += step->passedOver;
        }
        if (step->found) {
            if (stop == Stop::AtFrameThatCounts) {
                searchFrom = step->position; // for findSync to stop at
            } else {
                current = step->header;
                start = step->position;
                searchFrom = step->position + 1;
                followedByHeader = step->followed;
                span = step->span;
            }
            return true;
        }
        searchFrom = std::max(searchFrom, step->searchedTo);
        if (step->ended) {
            return false;
        }
    }
}

bool Ac3Reader::counting(std::uint64_t position, const Ac3FrameHeader& header) const
{
    return !firstFrame && position >= referenceStart && reference.matches(header);
}

bool Ac3Reader::trustedAt(std::uint64_t position, const Ac3FrameHeader& header,
                          const std::uint8_t* frame, std::uint64_t available)
{
    if (!trustKnown || trustedStart != position) {
        trusted = check.holds(position, header, frame, available);
        trustKnown = true;
        trustedStart = position;
    }
    return trusted;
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
    if (current.bitrate != lastBitrate || bitrates.empty()) {
        bitrates.insert(current.bitrate); // a set, but frames mostly repeat the last bitrate
        lastBitrate = current.bitrate;
    }
    ++accepted;
    sum += current.bitrate;
    sizesDiffer = sizesDiffer || current.frameSize != reference.frameSize;
    return true;
}

bool Ac3Reader::matchesReference() const
{
    return counting(start, current);
}

std::int32_t Ac3Reader::skipFrame()
{
    // Never back onto the same frame start, whatever header is current.
    searchFrom = start + std::max<std::uint32_t>(span, 1);
    return static_cast<std::int32_t>(span);
}

std::uint32_t Ac3Reader::skipRejectedFrames()
{
    if (frameTrusted()) {
        skipFrame();
        return 1;
    }
    searchFrom = start + 1;
    std::uint32_t passedOver = 0;
    scan(Stop::AtFrameThatCounts, &passedOver);
    return 1 + passedOver;
}

bool Ac3Reader::frameTrusted()
{
    if (followedByHeader) {
        return true;
    }
    return bytes
        .withBytes(start, current.frameSize,
                   [&](const std::uint8_t* frame, std::size_t count) {
                       return trustedAt(start, current, frame, count);
                   })
        .value_or(false);
}

std::uint32_t Ac3Reader::readFramePayload(std::uint8_t* buffer, std::uint32_t capacity)
{
    const std::uint32_t rest = current.frameSize - Ac3FrameHeader::SyncInfoSize;
    const std::uint64_t payloadStart = start + Ac3FrameHeader::SyncInfoSize;
    const std::uint32_t count = bytes.read(payloadStart, buffer, std::min(rest, capacity));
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
