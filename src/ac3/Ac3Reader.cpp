#include "ac3/Ac3Reader.h"

#include "ac3/SyncSearch.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sorvex {

namespace {

constexpr std::uint8_t syncByte0 = 0x0B;
constexpr std::uint8_t syncByte1 = 0x77;

// Judging a frame start takes its bytes and those at its claimed end: the
// largest frame and a window past it. Only where the input ends may a frame
// start have fewer after it, down to its synchronization information.
constexpr std::uint32_t lookAhead = Ac3FrameHeader::MaxFrameSize + Ac3FrameHeader::WindowSize;
// A frame the walk stops at may then be judged by the frames in a row after
// it: the headers at the ends of three of the largest frames.
constexpr std::uint32_t walkReach = 3 * Ac3FrameHeader::MaxFrameSize + Ac3FrameHeader::WindowSize;
static_assert(walkReach < InputView::MinimumBufferSize,
              "a window holds what the walk judges, and more to go on");

// A search of the walk goes on to the end of the input.
constexpr std::uint64_t noBound = std::numeric_limits<std::uint64_t>::max();

// The frames that make a frame proven without its check words: it and the
// three after it.
constexpr int framesInARow = 4;
static_assert((framesInARow - 1) * Ac3FrameHeader::MaxFrameSize + Ac3FrameHeader::WindowSize <=
                  walkReach,
              "the frames in a row lie within the walk's reach");

// Whether bytes, available of them, open with a sync word and the rest of
// a frame's synchronization information.
bool opensWithSyncInfo(const std::uint8_t* bytes, std::uint64_t available)
{
    return available >= Ac3FrameHeader::SyncInfoSize && bytes[0] == syncByte0 &&
           bytes[1] == syncByte1;
}

// How many of available bytes a header's parse reads.
std::uint32_t windowOf(std::uint64_t available)
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(available, Ac3FrameHeader::WindowSize));
}

// The header that bytes, available of them, open with; invalid without a
// sync word or five bytes.
Ac3FrameHeader headerAt(const std::uint8_t* bytes, std::uint64_t available)
{
    Ac3FrameHeader header;
    if (opensWithSyncInfo(bytes, available)) {
        header.parse(bytes, windowOf(available));
    }
    return header;
}

// Whether headerAt would be valid: asked of the bytes at every frame's end,
// so the compiler works it out without the rest of the header.
bool validHeaderAt(const std::uint8_t* bytes, std::uint64_t available)
{
    return opensWithSyncInfo(bytes, available) &&
           Ac3FrameHeader().parse(bytes, windowOf(available));
}

} // namespace

Ac3Reader::Ac3Reader(const std::string& name, int mode, std::uint32_t bufferSize)
    : StdioFile(name, mode), bytes(*this, bufferSize)
{
}

bool Ac3Reader::rewind(InputView::Unpositioned unpositioned)
{
    bytes.reset(unpositioned);
    searchFrom = 0;
    atEdge = false;
    current = Candidate();
    check.reset();
    trustedKnown = false;
    // A second walk accepts the frames the first did: where the first
    // accepted every frame of the reference's kind and rate, it need not
    // look inside them again.
    lookInside = !referenceKnown || hidingFrames > 0;
    return true;
}

bool Ac3Reader::findSync()
{
    return scanReadingOn(Stop::AtSyncWord);
}

const Ac3FrameHeader& Ac3Reader::currentHeader()
{
    if (!current.header.valid) {
        scanReadingOn(Stop::AtValidHeader);
    }
    return current.header;
}

bool Ac3Reader::findFrame()
{
    return scan(Stop::AtValidHeader, nullptr) == Search::Found;
}

void Ac3Reader::readOn()
{
    bytes.readOn(std::min(searchFrom, bytes.end()));
}

bool Ac3Reader::scanReadingOn(Stop stop)
{
    Search search = scan(stop, nullptr);
    while (search == Search::AtEdge) {
        readOn();
        search = scan(stop, nullptr);
    }
    return search == Search::Found;
}

Ac3Reader::Search Ac3Reader::search(Stop stop, std::uint64_t from, std::uint64_t to,
                                    Candidate& candidate, std::uint64_t& searchedTo,
                                    std::uint32_t* passedOver)
{
    // A frame start inside a frame is judged by itself alone; one the walk
    // stops at may then be judged by the frames in a row after it.
    const std::uint32_t reach = stop == Stop::AtTrustedOfReference ? lookAhead : walkReach;
    // The candidate is filled in place: every frame of a walk passes
    // through it, and a copy each would show in the walk's time.
    const Step step = judgeBlock(stop, from, to, reach, bytes.at(from),
                                 static_cast<std::size_t>(bytes.end() - from), candidate);
    if (passedOver != nullptr) {
        *passedOver += step.passedOver;
    }
    if (step.found) {
        return Search::Found;
    }
    searchedTo = std::max(from, step.searchedTo);
    return bytes.last() || searchedTo >= to ? Search::Ended : Search::AtEdge;
}

Ac3Reader::Step Ac3Reader::judgeBlock(Stop stop, std::uint64_t blockStart, std::uint64_t to,
                                      std::uint32_t reach, const std::uint8_t* block,
                                      std::size_t count, Candidate& candidate)
{
    Step step;
    const std::uint64_t blockEnd = blockStart + count;
    // The frame starts with their reach in the block, or, where the input
    // ends in it, each with its synchronization information.
    if (bytes.last()) {
        step.searchedTo =
            blockStart +
            (count >= Ac3FrameHeader::SyncInfoSize ? count - Ac3FrameHeader::SyncInfoSize + 1 : 0);
    } else {
        step.searchedTo = count >= reach ? blockEnd - reach + 1 : blockStart;
    }
    const std::uint8_t* const end = block + (std::min(step.searchedTo, to) - blockStart);
    const std::uint8_t* const limit = block + count;
    Ac3FrameHeader header;
    SyncSearch syncWords(block, end, limit, /*screened=*/stop != Stop::AtSyncWord);
    for (const std::uint8_t* at = syncWords.next(); at != end; at = syncWords.next()) {
        const std::uint64_t position = blockStart + static_cast<std::uint64_t>(at - block);
        const std::uint64_t available = blockEnd - position;
        header.parse(at, static_cast<std::uint32_t>(
                             std::min<std::uint64_t>(Ac3FrameHeader::WindowSize, available)));
        if (!header.valid && stop != Stop::AtSyncWord) {
            continue;
        }
        const std::uint64_t size = header.frameSize;
        const bool followed =
            header.valid && size < available && validHeaderAt(at + size, available - size);
        bool headerInside = false;
        switch (stop) {
        case Stop::AtFrameThatCounts:
            if (!followed && !counting(position, header) &&
                !check.holds(position, header, at, available)) {
                ++step.passedOver;
                continue;
            }
            break;
        case Stop::AtTrustedOfReference:
            if (!reference.matches(header) ||
                !(followed || check.holds(position, header, at, available))) {
                continue;
            }
            break;
        case Stop::AtSyncWord:
        case Stop::AtValidHeader:
            headerInside = lookInside && header.valid && !followed && counting(position, header) &&
                           headerOfReferenceInside(at, available, header.frameSize);
            break;
        }
        step.found = true;
        candidate.header = header;
        candidate.position = position;
        candidate.followed = followed;
        candidate.headerInside = headerInside;
        // The block holds the whole frame, or the input ends in it.
        candidate.span = static_cast<std::uint32_t>(std::min(size, available));
        return step;
    }
    return step;
}

bool Ac3Reader::headerOfReferenceInside(const std::uint8_t* frame, std::uint64_t available,
                                        std::uint32_t size) const
{
    // From the frame's second byte to its claimed end, where five bytes of
    // a header are there.
    const std::uint8_t* const end =
        frame + std::min<std::uint64_t>(size, available - Ac3FrameHeader::SyncInfoSize + 1);
    const std::uint8_t* const limit = frame + available;
    SyncSearch syncWords(frame + 1, end, limit, /*screened=*/true);
    for (const std::uint8_t* at = syncWords.next(); at != end; at = syncWords.next()) {
        if (reference.matches(headerAt(at, static_cast<std::uint64_t>(limit - at)))) {
            return true;
        }
    }
    return false;
}

Ac3Reader::Search Ac3Reader::scan(Stop stop, std::uint32_t* passedOver)
{
    std::uint64_t searchedTo = searchFrom;
    // A frame that counts is left for the next search to stop at; the others
    // become the current frame, which a search sets only where it finds.
    Candidate counts;
    const bool leftForNext = stop == Stop::AtFrameThatCounts;
    Candidate& found = leftForNext ? counts : current;
    const Search ended = search(stop, searchFrom, noBound, found, searchedTo, passedOver);
    atEdge = ended == Search::AtEdge;
    if (ended != Search::Found) {
        searchFrom = std::max(searchFrom, searchedTo);
    } else {
        searchFrom = leftForNext ? found.position : found.position + 1;
    }
    return ended;
}

bool Ac3Reader::counting(std::uint64_t position, const Ac3FrameHeader& header) const
{
    return referenceKnown && position >= referenceStart && reference.matches(header);
}

bool Ac3Reader::acceptFrame()
{
    const Ac3FrameHeader& header = current.header;
    if (!referenceKnown) {
        if (header.timelineSamples() == 0 || !proven()) {
            return false;
        }
        referenceKnown = true;
        reference = header;
        referenceStart = current.position;
    } else if (!counting(current.position, header)) {
        return false;
    } else if (!hidesNothing()) {
        ++hidingFrames;
        return false;
    }
    if (header.bitrate != lastBitrate || bitrates.empty()) {
        bitrates.insert(header.bitrate); // a set, but frames mostly repeat the last bitrate
        lastBitrate = header.bitrate;
    }
    ++accepted;
    sum += header.bitrate;
    sizesDiffer = sizesDiffer || header.frameSize != reference.frameSize;
    return true;
}

bool Ac3Reader::matchesReference()
{
    return counting(current.position, current.header) && hidesNothing();
}

bool Ac3Reader::proven()
{
    // The frames in a row cost a few headers; the check words, the frame.
    return (current.followed && beginsFourInARow()) || checkWordsHold();
}

bool Ac3Reader::beginsFourInARow()
{
    std::uint64_t at = current.position;
    std::uint32_t size = current.header.frameSize;
    for (int next = 1; next < framesInARow; ++next) {
        at += size;
        if (at >= bytes.end()) {
            return false;
        }
        const Ac3FrameHeader header = headerAt(bytes.at(at), bytes.end() - at);
        if (!current.header.matches(header)) {
            return false;
        }
        size = header.frameSize;
    }
    return true;
}

bool Ac3Reader::hidesNothing()
{
    // Trusted, or hiding no header that could be: no need for its check
    // words.
    if (current.followed || !current.headerInside) {
        return true;
    }
    return checkWordsHold() || !trustedFrameInside();
}

bool Ac3Reader::trustedFrameInside()
{
    const std::uint64_t from = current.position + 1;
    const std::uint64_t to = current.position + current.header.frameSize;
    // The walk meets frames in order: one that starts after the frame whose
    // search found trustedFound, and before it, has no other trusted frame
    // before that one.
    if (!trustedKnown || trustedFound < from) {
        Candidate trusted;
        std::uint64_t searchedTo = from;
        // Within the walk's reach of the current frame: never at the
        // window's edge.
        if (search(Stop::AtTrustedOfReference, from, to, trusted, searchedTo, nullptr) !=
            Search::Found) {
            return false;
        }
        trustedKnown = true;
        trustedFound = trusted.position;
    }
    return trustedFound < to;
}

bool Ac3Reader::checkWordsHold()
{
    const std::uint64_t start = current.position;
    return check.holds(start, current.header, bytes.at(start), bytes.end() - start);
}

bool Ac3Reader::frameTrusted()
{
    return current.followed || checkWordsHold();
}

std::int32_t Ac3Reader::skipFrame()
{
    // Never back onto the same frame start, whatever header is current.
    searchFrom = current.position + std::max<std::uint32_t>(current.span, 1);
    return static_cast<std::int32_t>(current.span);
}

std::uint32_t Ac3Reader::skipRejectedFrames()
{
    if (frameTrusted()) {
        skipFrame();
        return 1;
    }
    searchFrom = current.position + 1;
    std::uint32_t passedOver = 0;
    scan(Stop::AtFrameThatCounts, &passedOver);
    return 1 + passedOver;
}

std::uint32_t Ac3Reader::readFramePayload(std::uint8_t* buffer, std::uint32_t capacity)
{
    const std::uint32_t rest = current.span - Ac3FrameHeader::SyncInfoSize;
    const std::uint64_t payloadStart = current.position + Ac3FrameHeader::SyncInfoSize;
    // The frame lies in the window: the walk stopped at it within its reach.
    const std::uint32_t count = std::min(rest, capacity);
    std::memcpy(buffer, bytes.at(payloadStart), count);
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
