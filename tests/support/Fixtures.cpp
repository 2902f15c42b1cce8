/*
 * Supplies the tests with input frames, scratch directories, file access and byte comparison. A
 * frame is built in a fixed order: header bits, then filler up to its size, then the check words,
 * which cover the other two and so must come last. The filler and junk avoid the byte 0x0B, the
 * first of the sync word, so that a scan finds frames only where a test put them. File helpers
 * throw when they fail, which ends the test rather than letting it go on with wrong bytes.
 */
#include "support/Fixtures.h"

#include "support/ReferenceCrc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace sorvex::test {

// The check word goes high byte first. fscod takes the top two bits of the last byte and
// frmsizecod the lower six: codes 1 and 29 give 0x5D.
Bytes syncInfo(std::uint8_t fscod, std::uint8_t frmsizecod, std::uint16_t crc1)
{
    return {0x0B, 0x77, static_cast<std::uint8_t>(crc1 >> 8), static_cast<std::uint8_t>(crc1),
            static_cast<std::uint8_t>(fscod << 6 | frmsizecod)};
}

namespace {

// Sets the last two bytes of [from, to) so that it leaves no remainder.
void setTrailingCheck(Bytes& frame, std::size_t from, std::size_t to)
{
    // Appending a remainder to the bytes it was taken from, high byte first, makes the remainder
    // of the whole 0.
    const std::uint16_t check = referenceCrc16(frame.data() + from, to - from - 2);
    frame[to - 2] = static_cast<std::uint8_t>(check >> 8);
    frame[to - 1] = static_cast<std::uint8_t>(check);
}

// Sets the first two bytes of [from, to) so that it leaves no remainder.
// The remainder is linear in those two bytes: each of their 16 bits adds its
// own, and the bits that cancel the rest's are found by elimination.
void setLeadingCheck(Bytes& frame, std::size_t from, std::size_t to)
{
    // The two bytes are cleared first, so that rest is what the other bytes contribute alone.
    frame[from] = 0;
    frame[from + 1] = 0;
    const std::uint16_t rest = referenceCrc16(frame.data() + from, to - from);
    std::array<std::uint16_t, 16> pivot{};  // a remainder whose top bit is its index
    std::array<std::uint16_t, 16> source{}; // the check bits that make it
    std::array<bool, 16> hasPivot{};
    for (int i = 0; i < 16; ++i) {
        // One check bit set and all else 0, at the full length: what a bit contributes depends on
        // how many bytes follow it.
        Bytes unit(to - from, 0);
        unit[0] = static_cast<std::uint8_t>((1u << i) >> 8);
        unit[1] = static_cast<std::uint8_t>(1u << i);
        std::uint16_t value = referenceCrc16(unit.data(), unit.size());
        auto bits = static_cast<std::uint16_t>(1u << i);
        // Clears the value's top bits with the pivots found so far. The first top bit without a
        // pivot makes the value a new one; a value that reaches 0 adds nothing.
        for (int top = 15; top >= 0 && value != 0; --top) {
            if (((value >> top) & 1) == 0) {
                continue;
            }
            if (!hasPivot[top]) {
                hasPivot[top] = true;
                pivot[top] = value;
                source[top] = bits;
                break;
            }
            value ^= pivot[top];
            // bits follows each step made on value, so that source[top] stays the set of check
            // bits whose remainder is pivot[top].
            bits ^= source[top];
        }
    }
    std::uint16_t check = 0;
    std::uint16_t left = rest;
    // Goes from the top down because a pivot has no bits above its index: clearing one bit of left
    // cannot set a higher one again. The check bits gathered on the way contribute exactly rest,
    // and the two cancel.
    for (int top = 15; top >= 0; --top) {
        if (((left >> top) & 1) != 0) {
            left ^= pivot[top];
            check ^= source[top];
        }
    }
    frame[from] = static_cast<std::uint8_t>(check >> 8);
    frame[from + 1] = static_cast<std::uint8_t>(check);
}

// Pads a frame to size with bytes that hold no sync word.
void fillFrame(Bytes& frame, std::size_t size)
{
    // The pattern depends on the offset in the frame, not on the header's length. At offset 184 it
    // would give 184 * 7 + 3 = 1291, which is 0x0B in a byte, and 0x0C is stored instead.
    for (std::size_t i = frame.size(); i < size; ++i) {
        const auto byte = static_cast<std::uint8_t>(i * 7 + 3);
        frame.push_back(byte == 0x0B ? 0x0C : byte);
    }
}

} // namespace

Bytes withCheckWords(Bytes frame)
{
    constexpr std::uint8_t lastAc3Bsid = 10;
    // The check word follows the header: E-AC-3 frames of 6 bytes have none.
    constexpr std::size_t smallestChecked = 8;
    if (frame.size() < smallestChecked) {
        return frame;
    }
    // The top five bits of byte 5 hold bsid in both kinds of frame: 0x40 is 8, AC-3, and 0x80 is
    // 16, E-AC-3. The sync word in bytes 0 and 1 is outside every check.
    if ((frame[5] >> 3) > lastAc3Bsid) {
        setTrailingCheck(frame, 2, frame.size());
    } else {
        // crc1 leads the frame's first 5/8, crc2 ends the rest.
        const std::size_t fiveEighths = fiveEighthsOf(frame.size());
        setLeadingCheck(frame, 2, fiveEighths);
        setTrailingCheck(frame, fiveEighths, frame.size());
    }
    return frame;
}

Bytes damaged(Bytes frame)
{
    // The middle lies within the first 5/8, so in an AC-3 frame it is crc1 that fails. The frame
    // must not be empty.
    frame[frame.size() / 2] ^= 0x80; // the pattern has no 0x8B: no sync byte appears
    return frame;
}

Bytes ac3Frame(FrameKind kind, int acmod, bool lfeOn, std::uint8_t bsid)
{
    // The crc1 given here is overwritten by withCheckWords at the end.
    Bytes frame = syncInfo(kind.fscod, kind.frmsizecod, 0x1234);
    frame.push_back(static_cast<std::uint8_t>(bsid << 3)); // bsmod 0
    // acmod in bits 7-5, then 2-bit cmixlev, surmixlev and dsurmod where the
    // mode has them (left 0), then lfeon.
    int fieldBits = 0;
    if ((acmod & 1) != 0 && acmod != 1) {
        fieldBits += 2;
    }
    if ((acmod & 4) != 0) {
        fieldBits += 2;
    }
    if (acmod == 2) {
        fieldBits += 2;
    }
    // At most two of the fields are present, so the bit is never below 0. acmod 2 leaves lfeon at
    // bit 2, making the byte 0x44; acmod 7 has two fields and leaves it at bit 0, making 0xE1.
    const int lfeBit = 4 - fieldBits;
    frame.push_back(static_cast<std::uint8_t>(acmod << 5 | (lfeOn ? 1 << lfeBit : 0)));
    fillFrame(frame, kind.size);
    return withCheckWords(std::move(frame));
}

Bytes eac3Frame(Eac3Code code, int acmod, bool lfeOn, std::uint8_t bsid)
{
    // Eleven bits over two bytes: 1792 bytes give 895, or 0x37F, so 3 goes into the low bits of
    // the third byte and 0x7F into the fourth.
    const unsigned frmsiz = code.size / 2 - 1;
    Bytes frame = {
        0x0B,
        0x77,
        static_cast<std::uint8_t>(code.strmtyp << 6 | code.substreamid << 3 | frmsiz >> 8),
        static_cast<std::uint8_t>(frmsiz),
        static_cast<std::uint8_t>(code.fscod << 6 | code.numblkscod << 4 | acmod << 1 |
                                  (lfeOn ? 1 : 0)),
        static_cast<std::uint8_t>(bsid << 3)}; // dialnorm's top bits 0
    fillFrame(frame, code.size);
    return withCheckWords(std::move(frame));
}

Bytes junk(std::size_t count, std::uint8_t seed)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(seed + i * 13);
        // With no 0x0B at all, a sync word cannot begin in the junk either, not even in its last
        // byte with the next part completing it.
        bytes[i] = byte == 0x0B ? 0x0A : byte;
    }
    return bytes;
}

Bytes otherWav(const char* text)
{
    const auto length = static_cast<std::uint32_t>(std::strlen(text));
    Bytes bytes;
    appendText(bytes, "RIFF");
    // "WAVE" (4), the chunk's header (8) and the text: the 10 characters of "an old WAV" give 22.
    appendLe32(bytes, 4 + 8 + length);
    appendText(bytes, "WAVE");
    appendText(bytes, "note");
    appendLe32(bytes, length);
    bytes.insert(bytes.end(), text, text + length);
    return bytes;
}

Bytes repeatFrame(const Bytes& frame, std::size_t count)
{
    Bytes bytes;
    bytes.reserve(frame.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

bool underCi()
{
    // Only the exact text "true" counts; an unset variable or "1" does not.
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

TempDir::TempDir()
{
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("sorvex-test-" SORVEX_TEST_TAG "-" + std::to_string(seed()));
        std::error_code error;
        // The call returns false when the name is already taken, and the next random number is
        // tried. A directory is adopted only if it was made here, so the destructor cannot remove
        // someone else's.
        if (std::filesystem::create_directory(path, error)) {
            // Forward slashes on every system: names are joined with '/'.
            dir = path.generic_u8string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken rights away from the directory, and its entries could then not be
    // removed. Errors go into ignored, since a destructor must not throw.
    std::filesystem::permissions(std::filesystem::u8path(dir), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(std::filesystem::u8path(dir), ignored);
}

std::vector<std::string> TempDir::entries(const std::string& sub) const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::u8path(sub.empty() ? dir : file(sub)))) {
        names.push_back(entry.path().filename().u8string());
    }
    // A directory is listed in no particular order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeRepeated(const std::string& path, const Bytes& unit, std::uint64_t count)
{
    // As many whole units as fit in 8 MiB, 4681 for a frame of 1792 bytes, and one at least when
    // the unit is larger. The unit must not be empty, as its size is the divisor.
    const std::uint64_t perBlock = std::max<std::uint64_t>(1, (std::size_t{8} << 20) / unit.size());
    const Bytes block = repeatFrame(unit, perBlock);
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    for (std::uint64_t left = count; left > 0 && out;) {
        const std::uint64_t n = std::min(left, perBlock);
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(n * unit.size()));
        left -= n;
    }
    // Closing writes out what is still buffered, so the check after it also catches a failure
    // there, such as a full disk.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    std::error_code ignored;
    // The link itself is looked at, not its target, so a dangling link counts as existing. So does
    // a name whose lookup fails for a reason other than its absence.
    return std::filesystem::symlink_status(std::filesystem::u8path(path), ignored).type() !=
           std::filesystem::file_type::not_found;
}

std::string firstDifference(const Bytes& expected, const Bytes& actual)
{
    const std::size_t common = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (expected[i] != actual[i]) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "first difference at offset %zu: expected %02X, got %02X", i, expected[i],
                          actual[i]);
            return text;
        }
    }
    // Reached only when the shorter one is a prefix of the longer.
    if (expected.size() != actual.size()) {
        std::ostringstream text;
        text << "equal up to offset " << common << ", but expected " << expected.size()
             << " bytes and got " << actual.size();
        return text.str();
    }
    return "";
}

void appendText(Bytes& out, const char* fourChars)
{
    // Copies exactly four characters and not the terminating zero, so the text must have at least
    // four.
    out.insert(out.end(), fourChars, fourChars + 4);
}

void appendLe16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLe32(Bytes& out, std::uint32_t value)
{
    // The low half goes first: 48000 is 0x0000BB80 and becomes 80 BB 00 00.
    appendLe16(out, static_cast<std::uint16_t>(value));
    appendLe16(out, static_cast<std::uint16_t>(value >> 16));
}

void appendLe64(Bytes& out, std::uint64_t value)
{
    appendLe32(out, static_cast<std::uint32_t>(value));
    appendLe32(out, static_cast<std::uint32_t>(value >> 32));
}

} // namespace sorvex::test
