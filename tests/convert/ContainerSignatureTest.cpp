#include "convert/ContainerSignature.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>

namespace sorvex {
namespace {

using test::Bytes;
using test::concat;

// size bytes of zeros with 0x47 at first and every step bytes after it,
// count times.
Bytes syncBytes(std::size_t size, std::size_t first, std::size_t step, std::size_t count)
{
    // The writes below are unchecked, so first + (count - 1) * step must stay under size: for four
    // M2TS packets the last one is at 4 + 3 * 192 = 580 of 768 bytes.
    Bytes bytes(size, 0);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[first + i * step] = 0x47;
    }
    return bytes;
}

Bytes text(const char* characters, std::size_t size)
{
    return Bytes(characters, characters + size);
}

// A box or chunk header: four bytes of size, then a type.
Bytes sized(const char* type)
{
    // The type lands at offset 4, behind a big-endian size of 32. A RIFF tag put here is therefore
    // in the wrong place, which one row relies on.
    return concat({{0, 0, 0, 0x20}, text(type, 4)});
}

// count packets of size bytes: timeSize bytes of arrival time, 0x47, the
// three header bytes header gives the packet's index, stuffing.
Bytes packets(std::size_t count, std::size_t size, std::size_t timeSize,
              const std::function<Bytes(std::size_t)>& header)
{
    Bytes bytes;
    for (std::size_t k = 0; k < count; ++k) {
        Bytes packet = concat({Bytes(timeSize, 0), {0x47}, header(k)});
        packet.resize(size, 0xFF);
        bytes = concat({bytes, packet});
    }
    return bytes;
}

// A payload of PID 0x100, its continuity counter counting.
Bytes counting(std::size_t k)
{
    return {0x01, 0x00, static_cast<std::uint8_t>(0x10 | (k & 0x0F))};
}

// An MPEG-2 pack header: '01', the clock and the multiplex rate with their
// marker bits set, no stuffing.
const Bytes packHeader = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                          0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};

// A PES packet of private stream 1 that declares length bytes after its
// header and holds size.
Bytes pesPacket(std::uint16_t length, std::size_t size)
{
    Bytes packet = {0x00,
                    0x00,
                    0x01,
                    0xBD,
                    static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(length)};
    packet.resize(6 + size, 0xFF);
    return packet;
}

TEST(ContainerSignature, KindsByTheirFirstBytes)
{
    const Bytes after = test::junk(2000);
    const Bytes stream = test::repeatFrame(test::ac3Frame(test::k48k448), 3);
    // An AC-3 frame whose byte 4 is 0x47 (44.1 kHz, 56 kbit/s), where M2TS
    // has its first sync byte.
    const Bytes rateCode47 = test::repeatFrame(test::ac3Frame({1, 7, 244}), 10);
    ASSERT_EQ(0x47, rateCode47[4]);
    // One block at 44.1 kHz, 3/0 with LFE, 192 bytes: where M2TS has its
    // sync bytes.
    const Bytes eac3Grid = test::repeatFrame(test::eac3Frame({0, 0, 1, 0, 192}, 3, true), 10);
    ASSERT_EQ(0x47, eac3Grid[4]);
    // The same in pairs of an independent and a dependent frame.
    const Bytes eac3Pairs = test::repeatFrame(
        concat({test::eac3Frame({0, 0, 1, 0, 100}, 3, true), test::eac3Frame({1, 0, 1, 0, 92})}),
        10);
    ASSERT_EQ(0x47, eac3Pairs[4]);
    struct Case {
        const char* what;
        Bytes input;
        std::optional<ContainerKind> kind;
    };
    const Case cases[] = {
        {"MPEG-TS", syncBytes(20 * 188, 0, 188, 20), ContainerKind::MpegTs},
        {"MPEG-TS of four packets", syncBytes(4 * 188, 0, 188, 4), ContainerKind::MpegTs},
        {"MPEG-TS of three packets", syncBytes(3 * 188, 0, 188, 3), std::nullopt},
        {"0x47 every 188 bytes for seven packets", syncBytes(20 * 188, 0, 188, 7), std::nullopt},
        {"0x47 every 188 bytes for three packets", syncBytes(20 * 188, 0, 188, 3), std::nullopt},
        {"M2TS", syncBytes(20 * 192, 4, 192, 20), ContainerKind::M2ts},
        {"M2TS of four packets", syncBytes(4 * 192, 4, 192, 4), ContainerKind::M2ts},
        {"0x47 every 192 bytes from offset 0", syncBytes(20 * 192, 0, 192, 20), std::nullopt},
        {"MPEG-PS", concat({{0x00, 0x00, 0x01, 0xBA, 0x44}, after}), ContainerKind::MpegPs},
        {"a pack header after a byte", concat({{0x00, 0x00, 0x00, 0x01, 0xBA}, after}),
         std::nullopt},
        {"Matroska", concat({{0x1A, 0x45, 0xDF, 0xA3, 0xA3}, after}), ContainerKind::Matroska},
        {"MP4", concat({sized("ftyp"), text("isom", 4), after}), ContainerKind::Mp4},
        {"MOV opening with its movie box", concat({sized("moov"), after}), ContainerKind::Mp4},
        {"MP4 opening with its data", concat({sized("mdat"), after}), ContainerKind::Mp4},
        {"MOV opening with free space", concat({sized("free"), after}), ContainerKind::Mp4},
        {"MOV opening with a wide box", concat({sized("wide"), after}), ContainerKind::Mp4},
        {"ftyp at offset 0", concat({text("ftypisom", 8), after}), std::nullopt},
        {"RIFF at offset 4", concat({sized("RIFF"), text("AVI LIST", 8), after}), std::nullopt},
        {"AVI", concat({text("RIFF", 4), {0x20, 0, 0, 0}, text("AVI LIST", 8), after}),
         ContainerKind::Avi},
        {"WAV", concat({text("RIFF", 4), {0x20, 0, 0, 0}, text("WAVEfmt ", 8), after}),
         ContainerKind::Wav},
        {"RF64", concat({text("RF64", 4), {0xFF, 0xFF, 0xFF, 0xFF}, text("WAVEds64", 8), after}),
         ContainerKind::Wav},
        {"BW64", concat({text("BW64", 4), {0xFF, 0xFF, 0xFF, 0xFF}, text("WAVE", 4), after}),
         ContainerKind::Wav},
        {"RIFF of another form", concat({text("RIFF", 4), {0x20, 0, 0, 0}, text("RMID", 4), after}),
         std::nullopt},
        {"RIFF cut before its form", concat({text("RIFF", 4), {0x20, 0, 0, 0}, text("WAV", 3)}),
         std::nullopt},
        {"an AC-3 stream", stream, std::nullopt},
        {"an AC-3 stream with 0x47 at byte 4", rateCode47, std::nullopt},
        {"an E-AC-3 stream of 192-byte frames with 0x47 at byte 4", eac3Grid, std::nullopt},
        {"the same in pairs of 100 and 92 bytes", eac3Pairs, std::nullopt},
        {"a stream after a tag", concat({text("ID3", 3), {4, 0, 0, 0, 0, 0x10}, stream}),
         std::nullopt},
        {"a transport stream after a byte", concat({{0}, syncBytes(20 * 188, 0, 188, 20)}),
         std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.kind, containerOf(c.input.data(), c.input.size()));
    }
}

// Past byte 0, transport packets are known by more than their sync byte,
// and program streams by packs that chain.
TEST(ContainerSignature, StreamsOfPacketsPastTheFirstByte)
{
    std::mt19937 random(3);
    Bytes noise(20 * 188 + 100);
    for (std::uint8_t& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    for (std::size_t at = 100; at < noise.size(); at += 188) {
        noise[at] = 0x47;
    }
    // M2TS after a byte: 0x47 at byte 5 of every 192.
    const Bytes m2ts = packets(20, 192, 5, counting);
    // The same as frames: sync words, 48 kHz at 48 kbit/s.
    Bytes frames = m2ts;
    for (std::size_t at = 0; at < frames.size(); at += 192) {
        frames[at] = 0x0B;
        frames[at + 1] = 0x77;
        frames[at + 4] = 0x04;
    }
    // Arrival times that open like a sync word, before packets.
    Bytes arrivals = m2ts;
    for (std::size_t at = 0; at < arrivals.size(); at += 192) {
        arrivals[at + 1] = 0x0B;
        arrivals[at + 2] = 0x77;
        arrivals[at + 3] = static_cast<std::uint8_t>(at >> 6);
    }
    const Bytes before = test::junk(100);
    const Bytes after = test::junk(2000);
    const auto packs = [&](const Bytes& first, std::uint16_t firstLength) {
        return concat({before, first, pesPacket(firstLength, 2034), packHeader,
                       pesPacket(2034, 2034), packHeader, pesPacket(2034, 2034), after});
    };
    const auto stays = [](std::size_t) { return Bytes{0x01, 0x00, 0x10}; };
    const auto pidEach = [](std::size_t k) {
        return Bytes{0x01, static_cast<std::uint8_t>(k), 0x10};
    };
    const auto inError = [](std::size_t k) {
        Bytes header = counting(k);
        header[0] |= 0x80;
        return header;
    };
    Bytes markerClear = packHeader;
    markerClear[6] &= ~0x04;
    struct Case {
        const char* what;
        Bytes input;
        std::optional<ContainerKind> kind;
    };
    const Case cases[] = {
        // The last offset of the first eight packets.
        {"packets after 1503 bytes", concat({test::junk(1503), packets(20, 188, 0, counting)}),
         ContainerKind::MpegTs},
        {"packets of 204 bytes after a byte", concat({{0}, packets(20, 204, 0, counting)}),
         ContainerKind::MpegTs},
        {"0x47 every 188 bytes in noise", noise, std::nullopt},
        {"packets of one PID whose counter stays", concat({before, packets(20, 188, 0, stays)}),
         std::nullopt},
        {"packets of a PID each", concat({before, packets(20, 188, 0, pidEach)}), std::nullopt},
        {"packets with the transport error bit", concat({before, packets(20, 188, 0, inError)}),
         std::nullopt},
        {"M2TS packets after 101 bytes", concat({before, m2ts}), ContainerKind::M2ts},
        {"frames of 192 bytes with 0x47 at byte 5, counting", concat({before, frames}),
         std::nullopt},
        {"M2TS whose arrival times open with 0B 77", concat({before, arrivals}),
         ContainerKind::M2ts},
        {"packs that chain after 100 bytes", packs(packHeader, 2034), ContainerKind::MpegPs},
        {"a pack whose packet ends a byte short of the next", packs(packHeader, 2033),
         std::nullopt},
        {"a pack header with a marker bit clear", packs(markerClear, 2034), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.kind, containerOf(c.input.data(), c.input.size()));
    }
}

// The signatures that may stand anywhere before a stream, judged by their
// structure, wherever they start among the places searched (the first, in
// one of the steps compared at once, the last, one at a time near the
// end), however many places are compared at once; and not one place past
// them.
TEST(ContainerSignature, SignaturesBeforeAStream)
{
    const Bytes after = test::junk(300);
    const auto riff = [](const char* form, std::uint8_t chunkSize) {
        return concat({text("RIFF", 4),
                       {0x40, 0, 0, 0},
                       text(form, 4),
                       text("LIST", 4),
                       {chunkSize, 0, 0, 0}});
    };
    struct Case {
        const char* what;
        Bytes signature;
        std::optional<ContainerKind> kind;
    };
    const Case cases[] = {
        // EBMLVersion 1, DocType "matroska".
        {"an EBML header",
         concat({{0x1A, 0x45, 0xDF, 0xA3, 0x8F, 0x42, 0x86, 0x81, 0x01, 0x42, 0x82, 0x88},
                 text("matroska", 8)}),
         ContainerKind::Matroska},
        {"an EBML header without a DocType",
         {0x1A, 0x45, 0xDF, 0xA3, 0x84, 0x42, 0x86, 0x81, 0x01},
         std::nullopt},
        {"an ftyp box",
         concat({{0, 0, 0, 0x18}, text("ftypisom", 8), {0, 0, 2, 0}, text("isommp41", 8)}),
         ContainerKind::Mp4},
        {"an ftyp box with an unprintable brand",
         concat(
             {{0, 0, 0, 0x18}, text("ftypisom", 8), {0, 0, 2, 0}, text("isom", 4), {1, 2, 3, 4}}),
         std::nullopt},
        {"AVI", riff("AVI ", 0x20), ContainerKind::Avi},
        {"RIFF of another form", riff("RMID", 0x20), std::nullopt},
        {"RIFF whose first chunk does not fit", riff("AVI ", 0x40), std::nullopt},
        {"RF64",
         concat({text("RF64", 4), {0xFF, 0xFF, 0xFF, 0xFF}, text("WAVEds64", 8), {28, 0, 0, 0}}),
         ContainerKind::Wav},
        {"BW64",
         concat({text("BW64", 4), {0xFF, 0xFF, 0xFF, 0xFF}, text("WAVEds64", 8), {28, 0, 0, 0}}),
         ContainerKind::Wav},
    };
    struct Place {
        std::size_t start;      // of the signature
        std::size_t searchable; // places searched
    };
    const Place places[] = {{0, 1},    {0, 100}, {31, 100}, {32, 100}, {50, 51},  {63, 64},
                            {64, 200}, {94, 95}, {95, 95},  {99, 100}, {100, 100}};
    for (const Case& c : cases) {
        for (const Place& place : places) {
            for (const auto lanes : {platform::Lanes::Widest, platform::Lanes::Sixteen}) {
                SCOPED_TRACE(::testing::Message()
                             << c.what << " at " << place.start << " of " << place.searchable
                             << (lanes == platform::Lanes::Sixteen ? ", sixteen at once" : ""));
                const Bytes input = concat({test::junk(place.start), c.signature, after});
                const bool searched = place.start < place.searchable;
                EXPECT_EQ(searched ? c.kind : std::nullopt,
                          containerWithin(input.data(), input.size(), place.searchable, lanes));
            }
        }
    }
}

} // namespace
} // namespace sorvex
