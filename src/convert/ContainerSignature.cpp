#include "convert/ContainerSignature.h"

#include <algorithm>
#include <cstring>

namespace sorvex {

namespace {

// An MPEG transport stream is packets of 188 bytes that each open with
// 0x47; M2TS (Blu-ray) puts a 4-byte arrival time before each, making
// packets of 192.
constexpr std::uint8_t transportSyncByte = 0x47;
constexpr std::size_t transportPacketSize = 188;
constexpr std::size_t m2tsPacketSize = 192;
constexpr std::size_t m2tsTimeSize = 4;
// The sync byte at the start of eight packets in a row: by chance, 1 in
// 2^64 in other bytes, and 1 in 2^56 in a stream whose byte 4, a rate code,
// happens to be 0x47 where M2TS has its first; 1.5 KiB of the input.
constexpr std::size_t signaturePackets = 8;
// An input shorter than eight packets shows the byte at each packet it
// holds, and holds at least four: the shortest transport stream with audio
// in it has its three tables and a packet of audio.
constexpr std::size_t fewestPackets = 4;
static_assert(ContainerSignatureSize == m2tsTimeSize + (signaturePackets - 1) * m2tsPacketSize + 1,
              "the signature's bytes reach the last M2TS packet's sync byte");

bool transportPackets(const std::uint8_t* bytes, std::size_t count, std::size_t first,
                      std::size_t packetSize)
{
    std::size_t packets = 0;
    for (; packets < signaturePackets; ++packets) {
        const std::size_t at = first + packets * packetSize;
        if (at >= count) {
            break;
        }
        if (bytes[at] != transportSyncByte) {
            return false;
        }
    }
    return packets >= fewestPackets;
}

bool fourCharactersAt(const std::uint8_t* bytes, std::size_t count, std::size_t at,
                      const char* code)
{
    constexpr std::size_t codeSize = 4;
    return at + codeSize <= count && std::memcmp(bytes + at, code, codeSize) == 0;
}

} // namespace

std::optional<ContainerKind> containerOf(const std::uint8_t* firstBytes, std::size_t count)
{
    if (transportPackets(firstBytes, count, 0, transportPacketSize)) {
        return ContainerKind::MpegTs;
    }
    if (transportPackets(firstBytes, count, m2tsTimeSize, m2tsPacketSize)) {
        return ContainerKind::M2ts;
    }
    // A program stream, and a DVD's VOB, opens with a pack header.
    if (fourCharactersAt(firstBytes, count, 0, "\x00\x00\x01\xBA")) {
        return ContainerKind::MpegPs;
    }
    // The EBML header of Matroska and WebM.
    if (fourCharactersAt(firstBytes, count, 0, "\x1A\x45\xDF\xA3")) {
        return ContainerKind::Matroska;
    }
    // MP4, MOV and 3GP: a box whose size comes first and its type next.
    for (const char* box : {"ftyp", "moov", "mdat", "free", "wide"}) {
        if (fourCharactersAt(firstBytes, count, 4, box)) {
            return ContainerKind::Mp4;
        }
    }
    // RIFF and its 64-bit forms: the form type after the size.
    constexpr std::size_t formType = 8;
    for (const char* riff : {"RIFF", "RF64", "BW64"}) {
        if (fourCharactersAt(firstBytes, count, 0, riff)) {
            if (fourCharactersAt(firstBytes, count, formType, "AVI ")) {
                return ContainerKind::Avi;
            }
            if (fourCharactersAt(firstBytes, count, formType, "WAVE")) {
                return ContainerKind::Wav;
            }
        }
    }
    return std::nullopt;
}

std::optional<ContainerKind> containerWithin(const std::uint8_t* bytes, std::size_t count,
                                             std::size_t searchable)
{
    static_cast<void>(bytes);
    static_cast<void>(count);
    static_cast<void>(searchable);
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
