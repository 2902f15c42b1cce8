/*
 * Hands containerOf byte arrays built in memory and compares the kind it names, or std::nullopt,
 * with the one each table row expects. Accepted openings sit beside near misses, such as a marker
 * moved by some bytes, a RIFF form cut short or too few sync bytes, so that a rule grown too loose
 * fails as surely as one grown too strict. The helpers build the openings, and junk or real AC-3
 * frames fill the rest. No file is opened: the decision rests on a pointer and a size.
 */
#include "convert/ContainerSignature.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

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

TEST(ContainerSignature, KindsByTheirFirstBytes)
{
    const Bytes after = test::junk(2000);
    const Bytes stream = test::repeatFrame(test::ac3Frame(test::k48k448), 3);
    // An AC-3 frame whose byte 4 is 0x47 (44.1 kHz, 56 kbit/s), where M2TS
    // has its first sync byte.
    const Bytes rateCode47 = test::repeatFrame(test::ac3Frame({1, 7, 244}), 10);
    // Without this byte the row for rateCode47 would still pass but no longer test the clash with
    // M2TS.
    ASSERT_EQ(0x47, rateCode47[4]);
    struct Case {
        const char* what;
        Bytes input;
        std::optional<ContainerKind> kind;
    };
    // The sync rows depend on the input's length: four packets are enough when the input ends with
    // them (752 bytes), while seven are too few when 3760 bytes go on with zeros from offset 7 *
    // 188 = 1316.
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
        {"a stream after a tag", concat({text("ID3", 3), {4, 0, 0, 0, 0, 0x10}, stream}),
         std::nullopt},
        {"a transport stream after a byte", concat({{0}, syncBytes(20 * 188, 0, 188, 20)}),
         std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the empty row data() may be null, so containerOf has to go by the size before it
        // reads a byte.
        EXPECT_EQ(c.kind, containerOf(c.input.data(), c.input.size()));
    }
}

} // namespace
} // namespace sorvex
