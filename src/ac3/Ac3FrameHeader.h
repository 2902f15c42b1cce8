#pragma once

#include <array>
#include <cstdint>

namespace sorvex {

// What the first bytes of one AC-3 syncframe say: the synchronization
// information (sync word, crc1, then fscod in 2 bits and frmsizecod in 6),
// and the audio coding mode and LFE flag of its bit stream information.
struct Ac3FrameHeader {
    static constexpr std::uint32_t SyncInfoSize = 5;
    // The bytes parse() looks at: the synchronization information, then
    // bsid and bsmod, then acmod and lfeon with the mix fields between them.
    static constexpr std::uint32_t WindowSize = 7;
    using SyncInfo = std::array<std::uint8_t, SyncInfoSize>;
    using Window = std::array<std::uint8_t, WindowSize>;

    enum class Kind { Ac3 };

    Kind kind = Kind::Ac3;
    std::int32_t acmod = 0;
    bool lfeOn = false;
    std::uint16_t bitrate = 0;    // kbit/s
    std::uint16_t sampleRate = 0; // Hz
    std::uint16_t crc1 = 0;
    std::uint16_t frameSize = 0; // bytes, the synchronization information included
    std::uint16_t samplesPerFrame = 0;
    bool valid = false;
    SyncInfo syncInfo{};

    // Decodes the first `available` bytes of a frame (at least the five of
    // the synchronization information; fewer bytes only where the input ends);
    // does not test the sync word. A reserved sample-rate code or a
    // frame-size code past 37 makes the header invalid, with bitrate and
    // frameSize 0. acmod and lfeOn are 0 and false when byte 6 is missing.
    bool parse(const Window& window, std::uint32_t available);
    // True when other is valid and of this header's kind and sample rate.
    bool matches(const Ac3FrameHeader& other) const;
    // Full-bandwidth channels of acmod; the LFE channel is not counted.
    std::uint16_t channelCount() const;
};

} // namespace sorvex
