#include "ac3/Ac3Reader.h"

#include <algorithm>

namespace sorvex {

namespace {

constexpr std::uint8_t syncByte0 = 0x0B;
constexpr std::uint8_t syncByte1 = 0x77;

// Byte 6 of a frame opens the bit stream information with acmod (3 bits),
// then cmixlev (2 bits, when acmod is odd and not 1), surmixlev (2 bits, when
// acmod & 4) and dsurmod (2 bits, when acmod is 2), then lfeon.
bool lfeOnFromByte6(std::uint8_t byte6)
{
    const unsigned acmod = byte6 >> 5;
    unsigned bitsBefore = 0;
    if ((acmod & 1) != 0 && acmod != 1) {
        bitsBefore += 2;
    }
    if ((acmod & 4) != 0) {
        bitsBefore += 2;
    }
    if (acmod == 2) {
        bitsBefore += 2;
    }
    return ((byte6 >> (4 - bitsBefore)) & 1) != 0;
}

} // namespace

Ac3Reader::Ac3Reader(const std::string& name, int mode) : StdioFile(name, mode) {}

void Ac3Reader::clearWindow()
{
    window.fill(0);
}

bool Ac3Reader::rewind()
{
    seek(0, SeekOrigin::Start);
    clearWindow();
    return true;
}

bool Ac3Reader::findSync()
{
    // The window slides in a register, oldest byte highest: an array in
    // memory would be stored a byte at a time and loaded whole, a pair that
    // stalls most cores on every byte of a search.
    std::uint64_t slid = 0;
    for (const std::uint8_t byte : window) {
        slid = slid << 8 | byte;
    }
    bool found = false;
    for (;;) {
        slid <<= 8;
        std::uint8_t byte = 0;
        if (read(&byte, 1) != 1) {
            break;
        }
        slid |= byte;
        if ((slid >> 24 & 0xFFFF) == (syncByte0 << 8 | syncByte1)) {
            found = true;
            break;
        }
    }
    for (std::size_t i = window.size(); i-- > 0; slid >>= 8) {
        window[i] = static_cast<std::uint8_t>(slid);
    }
    return found;
}

const Ac3FrameHeader& Ac3Reader::currentHeader()
{
    current.parse(window);
    while (!current.valid && findSync()) {
        current.parse(window);
    }
    return current;
}

void Ac3Reader::captureReference()
{
    reference = current;
    const std::int64_t position = tell();
    // Frame bytes 5 (bsid, bsmod) and 6; a file that ends before byte 6
    // leaves it 0.
    std::uint8_t bytes[2] = {0, 0};
    read(bytes, sizeof bytes);
    reference.acmod = bytes[1] >> 5;
    reference.lfeOn = lfeOnFromByte6(bytes[1]);
    seek(position, SeekOrigin::Start);
}

bool Ac3Reader::acceptFrame()
{
    if (firstFrame) {
        firstFrame = false;
        captureReference();
        accepted = 1;
        sum = current.bitrate;
        bitrates.insert(current.bitrate);
        return true;
    }
    if (!matchesReference()) {
        return false;
    }
    bitrates.insert(current.bitrate);
    ++accepted;
    sum += current.bitrate;
    return true;
}

bool Ac3Reader::matchesReference() const
{
    return reference.matches(current);
}

std::int32_t Ac3Reader::skipFrame()
{
    clearWindow();
    const std::int64_t afterSyncInfo = tell();
    const std::uint32_t rest = current.frameSize - Ac3FrameHeader::SyncInfoSize;
    // Crossing the frame by reading it from the stream's buffer costs no
    // system call, where a seek of the C library always makes one.
    std::uint8_t body[Ac3FrameHeader::MaxFrameSize];
    read(body, std::min<std::uint32_t>(rest, sizeof body));
    // One byte past the frame tells whether the file ends inside it; when it
    // does not, the byte is given back.
    const int next = std::fgetc(handle);
    if (next == EOF) {
        seek(0, SeekOrigin::End);
    } else {
        std::ungetc(next, handle);
    }
    return static_cast<std::int32_t>(tell() - afterSyncInfo + Ac3FrameHeader::SyncInfoSize);
}

std::uint32_t Ac3Reader::readFramePayload(std::uint8_t* buffer, std::uint32_t capacity)
{
    const std::uint32_t rest = current.frameSize - Ac3FrameHeader::SyncInfoSize;
    const std::uint32_t count = read(buffer, std::min(rest, capacity));
    clearWindow();
    return count;
}

void Ac3Reader::computeAverageBitrate()
{
    if (bitrates.size() == 1) {
        average = std::uint32_t{*bitrates.begin()} * 1000;
    } else if (accepted == 0) {
        average = 0;
    } else {
        average = static_cast<std::uint32_t>(sum * 1000 / accepted);
    }
}

} // namespace sorvex
