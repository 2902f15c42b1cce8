#pragma once

#include <array>
#include <cstdint>

namespace sorvex {

// The decoded synchronization information of one AC-3 syncframe: sync word,
// crc1, then fscod (2 bits) and frmsizecod (6 bits).
struct Ac3FrameHeader {
    static constexpr std::uint32_t SyncInfoSize = 5;
    // 640 kbit/s at 32 kHz.
    static constexpr std::uint32_t MaxFrameSize = 3840;
    using SyncInfo = std::array<std::uint8_t, SyncInfoSize>;

    // Audio coding mode and low-frequency-effects flag of the stream; parse()
    // never writes them, the frame reader sets them on its reference header.
    std::int32_t acmod = 0;
    bool lfeOn = false;
    std::uint16_t bitrate = 0;    // kbit/s
    std::uint16_t sampleRate = 0; // Hz
    std::uint16_t crc1 = 0;
    std::uint16_t frameSize = 0; // bytes, the sync information included
    bool valid = false;
    SyncInfo syncInfo{};

    // Decodes the first five bytes of a frame; does not test the sync word.
    // A reserved sample-rate code or a frame-size code past 37 makes the
    // header invalid, with bitrate and frameSize 0.
    bool parse(const SyncInfo& window);
    // True when other is valid and has this header's sample rate.
    bool matches(const Ac3FrameHeader& other) const;
    // Full-bandwidth channels of acmod; the LFE channel is not counted.
    std::uint16_t channelCount() const;
};

} // namespace sorvex
