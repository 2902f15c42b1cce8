#pragma once

#include <array>
#include <cstdint>

namespace sorvex {

// What the first bytes of one syncframe say. Every syncframe opens with the
// sync word 0B 77 and carries its bit stream id (bsid) in the top five bits
// of byte 5; the id tells the two syntaxes apart:
// - AC-3 (bsid 0 to 10): crc1, then fscod (2 bits) and frmsizecod (6) in
//   byte 4, and acmod with lfeon in the bit stream information from byte 6;
//   bsid 9 and 10 halve and quarter the sample rate and the bitrate.
// - E-AC-3 (bsid 11 to 16): strmtyp (2 bits), substreamid (3) and frmsiz
//   (11) in bytes 2 and 3, then fscod (2), numblkscod or fscod2 (2), acmod (3)
//   and lfeon (1) in byte 4.
struct Ac3FrameHeader {
    static constexpr std::uint32_t SyncInfoSize = 5;
    // The bytes parse() looks at: the synchronization information, then
    // bsid, then the byte with an AC-3 frame's acmod and lfeon.
    static constexpr std::uint32_t WindowSize = 7;
    // The largest frame of either syntax: E-AC-3's frmsiz of 2047.
    static constexpr std::uint32_t MaxFrameSize = 4096;
    using SyncInfo = std::array<std::uint8_t, SyncInfoSize>;
    using Window = std::array<std::uint8_t, WindowSize>;

    enum class Kind { Ac3, Eac3 };

    Kind kind = Kind::Ac3;
    std::int32_t acmod = 0;
    bool lfeOn = false;
    std::uint16_t bitrate = 0;    // kbit/s; AC-3 only, 0 for E-AC-3
    std::uint16_t sampleRate = 0; // Hz
    std::uint16_t crc1 = 0;       // AC-3 only, 0 for E-AC-3
    std::uint16_t frameSize = 0;  // bytes, the synchronization information included
    std::uint16_t samplesPerFrame = 0;
    // E-AC-3 only: 0 and 2 are independent substreams, 1 a dependent one.
    std::uint8_t strmtyp = 0;
    std::uint8_t substreamid = 0;
    bool valid = false;
    SyncInfo syncInfo{};

    // Decodes the first `available` bytes of a frame: at least the five of
    // the synchronization information, fewer than seven only where the input
    // ends. Without byte 5 the frame is taken as AC-3; without byte 6 an AC-3
    // frame has acmod 0 and no LFE. Does not test the sync word. An invalid
    // header has bitrate, frameSize and samplesPerFrame 0; invalid are a
    // reserved sample-rate code, an AC-3 frame-size code past 37, bsid 17 to
    // 31, and in E-AC-3 strmtyp 3, fscod2 3 and a frame under 6 bytes.
    bool parse(const Window& window, std::uint32_t available)
    {
        return parse(window.data(), available);
    }
    // The same from the bytes at frame, available of them (at most seven
    // are read).
    bool parse(const std::uint8_t* frame, std::uint32_t available);
    // True when other is valid and of this header's kind and sample rate.
    bool matches(const Ac3FrameHeader& other) const;
    // Full-bandwidth channels of acmod; the LFE channel is not counted.
    std::uint16_t channelCount() const;
    // The samples this frame adds to the stream's duration: all of an AC-3
    // frame's; in E-AC-3 only those of independent substream 0, since the
    // other substreams cover the same time.
    std::uint16_t timelineSamples() const;

private:
    bool parseAc3(const std::uint8_t* frame, std::uint32_t available, unsigned bsid);
    bool parseEac3(const std::uint8_t* frame);
};

} // namespace sorvex
