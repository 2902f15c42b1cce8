#include "convert/ContainerSignature.h"

#include "ac3/Ac3FrameHeader.h"
#include "ac3/FrameScanner.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// Sections: the input's first bytes (transport streams, program streams and
// the signatures at byte 0); the signatures that may stand anywhere before
// a stream; the search of a walk's lead-in.
namespace sorvex {

namespace {

bool fourCharactersAt(const std::uint8_t* bytes, std::size_t count, std::size_t at,
                      const char* code)
{
    constexpr std::size_t codeSize = 4;
    return at + codeSize <= count && std::memcmp(bytes + at, code, codeSize) == 0;
}

std::uint32_t bigEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::uint32_t littleEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[1]} << 8 | bytes[0];
}

bool printable(std::uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

bool printableCode(const std::uint8_t* bytes)
{
    return std::all_of(bytes, bytes + 4, printable);
}

// An MPEG transport stream is packets of 188 bytes that each open with
// 0x47; M2TS (Blu-ray) puts a 4-byte arrival time before each, making
// packets of 192; DVB's packets with their Reed-Solomon parity after them
// are 204.
constexpr std::uint8_t transportSyncByte = 0x47;
struct PacketForm {
    ContainerKind kind;
    std::size_t size;
    std::size_t timeSize; // what stands before the sync byte
};
constexpr std::array<PacketForm, 3> packetForms = {{
    {ContainerKind::MpegTs, 188, 0},
    {ContainerKind::M2ts, 192, 4},
    {ContainerKind::MpegTs, 204, 0},
}};
// The sync byte at the start of eight packets in a row.
constexpr std::size_t signaturePackets = 8;
// An input shorter than eight packets shows the byte at each packet it
// holds, and holds at least four: the shortest transport stream with audio
// in it has its three tables and a packet of audio.
constexpr std::size_t fewestPackets = 4;
constexpr std::size_t transportHeaderSize = 4;
// The PID of null packets, which carry nothing and count nothing.
constexpr unsigned nullPid = 0x1FFF;

// Whether the packet header at bytes, of a packet whose header and first
// payload byte lie before end, is one a transport stream has: no transport
// error, an adaptation field, a payload or both, and an adaptation field
// that fits the packet.
bool plausibleTransportHeader(const std::uint8_t* bytes, const std::uint8_t* end)
{
    constexpr unsigned payloadBytes = 184; // of a 188-byte packet after its header
    if ((bytes[1] & 0x80) != 0) {
        return false;
    }
    const unsigned control = (bytes[3] >> 4) & 3;
    if (control == 0) {
        return false;
    }
    if ((control & 2) != 0) {
        if (bytes + transportHeaderSize >= end) {
            return false;
        }
        const unsigned adaptation = bytes[transportHeaderSize];
        // Alone, it fills the packet; before a payload, it leaves room.
        if (control == 2 ? adaptation != payloadBytes - 1 : adaptation > payloadBytes - 2) {
            return false;
        }
    }
    const unsigned pid = (bytes[1] & 0x1Fu) << 8 | bytes[2];
    return pid != nullPid || control == 1;
}

// Whether frames of AC-3 or E-AC-3, back to back from a sync word at
// start, end exactly size bytes on.
bool framesFill(const std::uint8_t* bytes, std::size_t count, std::size_t start, std::size_t size)
{
    std::size_t at = start;
    while (at < start + size) {
        const Ac3FrameHeader header =
            at < count ? FrameScanner::headerOf(bytes + at, count - at) : Ac3FrameHeader();
        if (!header.valid) {
            return false;
        }
        at += header.frameSize;
    }
    return at == start + size;
}

// Whether the sync bytes at places (packets of them, size bytes apart)
// stand a fixed number of bytes (1 to 6) after sync words whose frames
// fill the space to the next: a grid of the stream's own frames, whose
// constant header bytes can hold 0x47 (AC-3 of 192-byte frames with bsmod 7
// at byte 5, E-AC-3 of 188 or 192-byte frames at byte 4), not packets. An
// M2TS packet's arrival time may open with 0B 77, but declares no frames
// that fill it.
bool framesGrid(const std::uint8_t* bytes, std::size_t count, const std::size_t* places,
                std::size_t packets, std::size_t size)
{
    constexpr std::size_t furthest = 6;
    for (std::size_t back = 1; back <= furthest; ++back) {
        bool everyOne = true;
        for (std::size_t k = 0; k + 1 < packets && everyOne; ++k) {
            everyOne = places[k] >= back && framesFill(bytes, count, places[k] - back, size);
        }
        if (everyOne) {
            return true;
        }
    }
    return false;
}

// Whether packets of form open at first (the first packet's sync byte at
// first + its time) and on, eight of them, or all the input holds and at
// least four. Past byte 0, more is asked of them than the byte: headers a
// stream has, continuity counters that count per PID, one PID at least in
// two packets with a payload, and no grid of the stream's own frames.
bool transportPackets(const std::uint8_t* bytes, std::size_t count, std::size_t first,
                      const PacketForm& form)
{
    std::array<std::size_t, signaturePackets> places{};
    std::size_t packets = 0;
    for (; packets < signaturePackets; ++packets) {
        const std::size_t at = first + form.timeSize + packets * form.size;
        if (at >= count) {
            break;
        }
        if (bytes[at] != transportSyncByte) {
            return false;
        }
        places[packets] = at;
    }
    if (packets < fewestPackets) {
        return false;
    }
    if (first == 0) {
        return !framesGrid(bytes, count, places.data(), packets, form.size);
    }
    // What the last packet of each PID with a payload counted.
    struct Counted {
        unsigned pid;
        unsigned counter;
    };
    std::array<Counted, signaturePackets> counted{};
    std::size_t pids = 0;
    bool counterStepped = false;
    for (std::size_t k = 0; k < packets; ++k) {
        const std::uint8_t* header = bytes + places[k];
        if (header + transportHeaderSize > bytes + count ||
            !plausibleTransportHeader(header, bytes + count)) {
            return false;
        }
        const unsigned pid = (header[1] & 0x1Fu) << 8 | header[2];
        const bool payload = ((header[3] >> 4) & 1) != 0;
        if (pid == nullPid || !payload) {
            continue;
        }
        const unsigned counter = header[3] & 0x0Fu;
        auto* const seen = std::find_if(counted.begin(), counted.begin() + pids,
                                        [pid](const Counted& c) { return c.pid == pid; });
        if (seen == counted.begin() + pids) {
            counted[pids++] = {pid, counter};
            continue;
        }
        if (counter != ((seen->counter + 1) & 0x0Fu)) {
            return false;
        }
        seen->counter = counter;
        counterStepped = true;
    }
    return counterStepped && !framesGrid(bytes, count, places.data(), packets, form.size);
}

// A program stream, and a DVD's VOB, is packs: a pack header, then system
// headers and PES packets, each of them a start code (00 00 01, then an id)
// and its length, until the next pack. The pack header's length, where
// bytes hold a valid one (MPEG-1 or MPEG-2, marker bits set); 0 elsewhere.
std::size_t packHeaderLength(const std::uint8_t* bytes, std::size_t available)
{
    constexpr std::size_t mpeg1Length = 12;
    constexpr std::size_t mpeg2Length = 14;
    if (available < mpeg2Length) {
        return available >= mpeg1Length && (bytes[4] & 0xF1) == 0x21 && (bytes[6] & 1) != 0 &&
                       (bytes[8] & 1) != 0 && (bytes[9] & 0x80) != 0 && (bytes[11] & 1) != 0
                   ? mpeg1Length
                   : 0;
    }
    if ((bytes[4] & 0xC4) == 0x44) {
        // '01', the markers within and after the clock and its extension,
        // and the two after the multiplex rate; then up to 7 stuffing bytes.
        const bool markers = (bytes[6] & 0x04) != 0 && (bytes[8] & 0x04) != 0 &&
                             (bytes[9] & 0x01) != 0 && (bytes[12] & 0x03) == 0x03;
        return markers ? mpeg2Length + (bytes[13] & 0x07u) : 0;
    }
    if ((bytes[4] & 0xF1) == 0x21 && (bytes[6] & 1) != 0 && (bytes[8] & 1) != 0 &&
        (bytes[9] & 0x80) != 0 && (bytes[11] & 1) != 0) {
        return mpeg1Length;
    }
    return 0;
}

constexpr std::uint8_t packId = 0xBA;
constexpr std::uint8_t programEndId = 0xB9;
constexpr std::uint8_t systemHeaderId = 0xBB; // and every PES stream id after it
// A pack whose chain reaches two more, or the input's end, is a program
// stream; the chain is followed this far past the first pack at most.
constexpr std::size_t packsFollowed = 2;
constexpr std::size_t chainReach = std::size_t{16} << 10;
// Where a pack may start, past byte 0: anywhere in the first 64 KiB.
constexpr std::size_t packSearch = std::size_t{64} << 10;
static_assert(packSearch + chainReach <= ContainerSignatureSize,
              "what is looked at of the input's start holds a chain's reach");

bool startCodeAt(const std::uint8_t* bytes, std::size_t count, std::size_t at)
{
    return at + 4 <= count && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

// Whether a valid pack header at first starts a chain: each start code
// followed at its packet's declared end by the next one, up to two more
// pack headers, the program's end code, or the input's end.
bool packChain(const std::uint8_t* bytes, std::size_t count, std::size_t first, bool wholeInput)
{
    std::size_t length = packHeaderLength(bytes + first, count - first);
    if (length == 0) {
        return false;
    }
    std::size_t at = first + length;
    std::size_t packs = 0;
    std::size_t links = 0;
    while (at < first + chainReach) {
        if (at == count && wholeInput) {
            return links > 0;
        }
        if (!startCodeAt(bytes, count, at)) {
            return false;
        }
        const std::uint8_t id = bytes[at + 3];
        ++links;
        if (id == packId) {
            length = packHeaderLength(bytes + at, count - at);
            if (length == 0) {
                return false;
            }
            if (++packs == packsFollowed) {
                return true;
            }
            at += length;
        } else if (id == programEndId) {
            return true;
        } else if (id >= systemHeaderId && at + 6 <= count) {
            at += 6 + (std::size_t{bytes[at + 4]} << 8 | bytes[at + 5]);
        } else {
            return false;
        }
    }
    return false;
}

std::optional<ContainerKind> transportOrProgramStream(const std::uint8_t* bytes, std::size_t count)
{
    for (const PacketForm& form : packetForms) {
        // From any offset in the first packets.
        const std::size_t offsets = std::min(count, signaturePackets * form.size);
        for (std::size_t first = 0; first < offsets; ++first) {
            if (transportPackets(bytes, count, first, form)) {
                return form.kind;
            }
        }
    }
    const bool wholeInput = count < ContainerSignatureSize;
    const std::size_t packs = std::min(count, packSearch);
    for (std::size_t at = 1; at < packs; ++at) {
        if (startCodeAt(bytes, count, at) && bytes[at + 3] == packId &&
            packChain(bytes, count, at, wholeInput)) {
            return ContainerKind::MpegPs;
        }
    }
    return std::nullopt;
}

// The signatures at the very start that need nothing more.
std::optional<ContainerKind> signatureAtTheStart(const std::uint8_t* bytes, std::size_t count)
{
    // A program stream, and a DVD's VOB, opens with a pack header.
    if (fourCharactersAt(bytes, count, 0, "\x00\x00\x01\xBA")) {
        return ContainerKind::MpegPs;
    }
    // The EBML header of Matroska and WebM.
    if (fourCharactersAt(bytes, count, 0, "\x1A\x45\xDF\xA3")) {
        return ContainerKind::Matroska;
    }
    // MP4, MOV and 3GP: a box whose size comes first and its type next.
    for (const char* box : {"ftyp", "moov", "mdat", "free", "wide"}) {
        if (fourCharactersAt(bytes, count, 4, box)) {
            return ContainerKind::Mp4;
        }
    }
    // RIFF and its 64-bit forms: the form type after the size.
    constexpr std::size_t formType = 8;
    for (const char* riff : {"RIFF", "RF64", "BW64"}) {
        if (fourCharactersAt(bytes, count, 0, riff)) {
            if (fourCharactersAt(bytes, count, formType, "AVI ")) {
                return ContainerKind::Avi;
            }
            if (fourCharactersAt(bytes, count, formType, "WAVE")) {
                return ContainerKind::Wav;
            }
        }
    }
    return std::nullopt;
}

// Matroska and WebM: the EBML header, its size a variable-length integer,
// holding a DocType element of printable characters.
bool ebmlHeaderAt(const std::uint8_t* bytes, std::size_t available)
{
    constexpr std::size_t magicSize = 4;
    if (available <= magicSize || !fourCharactersAt(bytes, available, 0, "\x1A\x45\xDF\xA3")) {
        return false;
    }
    const std::uint8_t first = bytes[magicSize];
    if (first == 0) {
        return false;
    }
    // The zeros before the first set bit, and that bit: the length of the
    // size in bytes.
    std::size_t sizeLength = 1;
    while ((first & (0x80u >> (sizeLength - 1))) == 0) {
        ++sizeLength;
    }
    if (magicSize + sizeLength > available) {
        return false;
    }
    std::uint64_t size = first & (0xFFu >> sizeLength);
    for (std::size_t i = 1; i < sizeLength; ++i) {
        size = size << 8 | bytes[magicSize + i];
    }
    const std::size_t body = magicSize + sizeLength;
    if (size == 0 || body + size > std::min(available, LeadInSignatureReach)) {
        return false;
    }
    // DocType: the ID 42 82, a one-byte size, that many printable bytes.
    const std::size_t end = body + static_cast<std::size_t>(size);
    for (std::size_t at = body; at + 3 <= end; ++at) {
        if (bytes[at] != 0x42 || bytes[at + 1] != 0x82 || (bytes[at + 2] & 0x80) == 0) {
            continue;
        }
        const std::size_t length = bytes[at + 2] & 0x7Fu;
        if (length != 0 && at + 3 + length <= end &&
            std::all_of(bytes + at + 3, bytes + at + 3 + length, printable)) {
            return true;
        }
    }
    return false;
}

// MP4, MOV and 3GP: an ftyp box of a plausible size whose brands are
// printable.
bool fileTypeBoxAt(const std::uint8_t* bytes, std::size_t available)
{
    constexpr std::size_t headerSize = 8;
    constexpr std::size_t brandsStart = headerSize + 8; // major brand, minor version
    if (!fourCharactersAt(bytes, available, 4, "ftyp") || available < brandsStart) {
        return false;
    }
    const std::uint32_t size = bigEndian32(bytes);
    if (size < brandsStart || size > std::min(available, LeadInSignatureReach) ||
        (size - brandsStart) % 4 != 0 || !printableCode(bytes + headerSize)) {
        return false;
    }
    for (std::size_t at = brandsStart; at < size; at += 4) {
        if (!printableCode(bytes + at)) {
            return false;
        }
    }
    return true;
}

// AVI and WAV: RIFF, RF64 or BW64, a form type of theirs, and a first chunk
// that is one: a printable id and a size that fits the form (RF64's and
// BW64's first chunk is ds64, which holds the sizes).
std::optional<ContainerKind> riffFormAt(const std::uint8_t* bytes, std::size_t available)
{
    constexpr std::size_t chunkStart = 12;
    constexpr std::size_t chunkHeaderSize = 8;
    if (available < chunkStart + chunkHeaderSize) {
        return std::nullopt;
    }
    const bool riff = fourCharactersAt(bytes, available, 0, "RIFF");
    const bool wide = fourCharactersAt(bytes, available, 0, "RF64") ||
                      fourCharactersAt(bytes, available, 0, "BW64");
    if (!riff && !wide) {
        return std::nullopt;
    }
    std::optional<ContainerKind> kind;
    if (fourCharactersAt(bytes, available, 8, "AVI ") ||
        fourCharactersAt(bytes, available, 8, "AVIX")) {
        kind = ContainerKind::Avi;
    } else if (fourCharactersAt(bytes, available, 8, "WAVE")) {
        kind = ContainerKind::Wav;
    } else {
        return std::nullopt;
    }
    const std::uint8_t* chunk = bytes + chunkStart;
    const std::uint32_t chunkSize = littleEndian32(chunk + 4);
    if (wide) {
        constexpr std::uint32_t ds64Fields = 24; // three 64-bit sizes
        return fourCharactersAt(chunk, chunkHeaderSize, 0, "ds64") && chunkSize >= ds64Fields
                   ? kind
                   : std::nullopt;
    }
    const std::uint32_t formSize = littleEndian32(bytes + 4);
    return printableCode(chunk) &&
                   std::uint64_t{chunkSize} + chunkHeaderSize + 4 <= std::uint64_t{formSize}
               ? kind
               : std::nullopt;
}

#if defined(__SSE2__)
// The places whose first two bytes could open a signature that may stand
// anywhere: EBML's 1A 45, RI and RF, BW, and an ftyp box's ft four bytes
// on. Searched many at a time, so that junk costs little more than reading
// it: 32 places a step, sixteen or all 32 compared at once, without a
// branch but the one that finds.
constexpr std::size_t candidateLanes = 32;
constexpr std::size_t candidateReads = candidateLanes + 5; // the box type's second byte

__m128i candidatesAt(const std::uint8_t* at)
{
    const auto load = [](const std::uint8_t* from) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    };
    const auto is = [](__m128i bytes, char byte) {
        return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte));
    };
    const __m128i first = load(at);
    const __m128i second = load(at + 1);
    const __m128i ebml = _mm_and_si128(is(first, 0x1A), is(second, 0x45));
    const __m128i riff =
        _mm_and_si128(is(first, 'R'), _mm_or_si128(is(second, 'I'), is(second, 'F')));
    const __m128i wide = _mm_and_si128(is(first, 'B'), is(second, 'W'));
    const __m128i box = _mm_and_si128(is(load(at + 4), 'f'), is(load(at + 5), 't'));
    return _mm_or_si128(_mm_or_si128(ebml, riff), _mm_or_si128(wide, box));
}

// The first step from at, before steps, with a candidate among its places
// (a bit each in places), or steps.
std::size_t findCandidatesSse2(const std::uint8_t* bytes, std::size_t at, std::size_t steps,
                               std::uint32_t& places)
{
    for (; at < steps; at += candidateLanes) {
        const __m128i low = candidatesAt(bytes + at);
        const __m128i high = candidatesAt(bytes + at + candidateLanes / 2);
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
            places = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                     static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
            return at;
        }
    }
    return steps;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same, the 32 places at once, where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256i load32(const std::uint8_t* from)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

__attribute__((target("avx2"))) inline __m256i is(__m256i bytes, char byte)
{
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(byte));
}

__attribute__((target("avx2"))) std::size_t findCandidatesAvx2(const std::uint8_t* bytes,
                                                               std::size_t at, std::size_t steps,
                                                               std::uint32_t& places)
{
    for (; at < steps; at += candidateLanes) {
        const std::uint8_t* const step = bytes + at;
        const __m256i first = load32(step);
        const __m256i second = load32(step + 1);
        const __m256i ebml = _mm256_and_si256(is(first, 0x1A), is(second, 0x45));
        const __m256i riff =
            _mm256_and_si256(is(first, 'R'), _mm256_or_si256(is(second, 'I'), is(second, 'F')));
        const __m256i wide = _mm256_and_si256(is(first, 'B'), is(second, 'W'));
        const __m256i box = _mm256_and_si256(is(load32(step + 4), 'f'), is(load32(step + 5), 't'));
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(ebml, riff), _mm256_or_si256(wide, box));
        if (!_mm256_testz_si256(any, any)) {
            places = static_cast<std::uint32_t>(_mm256_movemask_epi8(any));
            return at;
        }
    }
    return steps;
}
#endif

std::size_t findCandidates(const std::uint8_t* bytes, std::size_t at, std::size_t steps,
                           std::uint32_t& places, platform::Lanes lanes)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (lanes == platform::Lanes::Widest && platform::hasAvx2()) {
        return findCandidatesAvx2(bytes, at, steps, places);
    }
#endif
    static_cast<void>(lanes);
    return findCandidatesSse2(bytes, at, steps, places);
}

#endif

// The signature that may stand anywhere and starts at place, if any.
std::optional<ContainerKind> signatureAt(const std::uint8_t* place, std::size_t available)
{
    if (place[0] == 0x1A && ebmlHeaderAt(place, available)) {
        return ContainerKind::Matroska;
    }
    if (place[0] == 'R' || place[0] == 'B') {
        if (const std::optional<ContainerKind> form = riffFormAt(place, available)) {
            return form;
        }
    }
    if (available > 4 && place[4] == 'f' && fileTypeBoxAt(place, available)) {
        return ContainerKind::Mp4;
    }
    return std::nullopt;
}

} // namespace

std::optional<ContainerKind> containerOf(const std::uint8_t* firstBytes, std::size_t count)
{
    if (const std::optional<ContainerKind> atStart = signatureAtTheStart(firstBytes, count)) {
        return atStart;
    }
    return transportOrProgramStream(firstBytes, count);
}

std::optional<ContainerKind> containerWithin(const std::uint8_t* bytes, std::size_t count,
                                             std::size_t searchable, platform::Lanes lanes)
{
    std::size_t at = 0;
#if defined(__SSE2__)
    // Steps while what they read lies within count.
    const std::size_t steps =
        count >= candidateReads && searchable >= candidateLanes
            ? std::min(searchable - candidateLanes, count - candidateReads) + 1
            : 0;
    while (at < steps) {
        std::uint32_t places = 0;
        at = findCandidates(bytes, at, steps, places, lanes);
        for (; places != 0; places &= places - 1) {
            const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(places));
            if (const std::optional<ContainerKind> found =
                    signatureAt(bytes + place, count - place)) {
                return found;
            }
        }
        if (at < steps) {
            at += candidateLanes;
        }
    }
    at = std::min(at, searchable);
#else
    static_cast<void>(lanes);
#endif
    for (; at < searchable; ++at) {
        if (const std::optional<ContainerKind> found = signatureAt(bytes + at, count - at)) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<ContainerKind> LeadInSearch::scan(const InputView& window, const StreamWalk& first)
{
    if (done) {
        return std::nullopt;
    }
    // Signatures that start before where the walk has got to before its
    // reference, whose bytes the window holds.
    const std::uint64_t passedTo =
        first.referenceKnown() ? first.referenceStart() : first.resumeFrom();
    const std::uint64_t held = window.last() || window.end() < LeadInSignatureReach
                                   ? window.end()
                                   : window.end() - LeadInSignatureReach + 1;
    const std::uint64_t to = std::min(passedTo, held);
    searchedTo = std::max(searchedTo, window.start());
    if (to > searchedTo) {
        const std::optional<ContainerKind> found = containerWithin(
            window.at(searchedTo), static_cast<std::size_t>(window.end() - searchedTo),
            static_cast<std::size_t>(to - searchedTo));
        if (found) {
            return found;
        }
        searchedTo = to;
    }
    done = first.referenceKnown() && searchedTo >= first.referenceStart();
    return std::nullopt;
}

const char* containerName(ContainerKind kind)
{
    switch (kind) {
    case ContainerKind::MpegTs:
        return "MPEG-TS";
    case ContainerKind::M2ts:
        return "M2TS";
    case ContainerKind::MpegPs:
        return "MPEG-PS";
    case ContainerKind::Matroska:
        return "Matroska";
    case ContainerKind::Mp4:
        return "MP4";
    case ContainerKind::Avi:
        return "AVI";
    case ContainerKind::Wav:
        break;
    }
    return "WAV";
}

} // namespace sorvex
