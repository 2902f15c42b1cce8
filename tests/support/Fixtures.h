#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvex::test {

using Bytes = std::vector<std::uint8_t>;

// A frame-size code with the length A/52 gives it, written out here so that
// no test takes a size from the code under test.
struct FrameKind {
    std::uint8_t fscod;
    std::uint8_t frmsizecod;
    std::uint16_t size;
};

constexpr FrameKind k48k384{0, 28, 1536};
constexpr FrameKind k48k448{0, 30, 1792};
constexpr FrameKind k48k32{0, 0, 128};
constexpr FrameKind k44k384Odd{1, 29, 1672};
constexpr FrameKind k32k640{2, 37, 3840};

// The codes of an E-AC-3 syncframe's first five bytes.
struct Eac3Code {
    std::uint8_t strmtyp;     // 0 independent, 1 dependent
    std::uint8_t substreamid; // 0 to 7
    std::uint8_t fscod;
    std::uint8_t numblkscod; // fscod2 when fscod is 3
    std::uint16_t size;      // bytes, even: frmsiz is size / 2 - 1
};

// The five sync-information bytes: sync word, crc1, fscod and frmsizecod.
Bytes syncInfo(std::uint8_t fscod, std::uint8_t frmsizecod, std::uint16_t crc1 = 0);
// A whole AC-3 frame: sync information, bsid and bsmod 0, then acmod, its
// mix fields and lfeon; the rest is a pattern with no sync word in it, and
// crc1 and crc2 hold.
Bytes ac3Frame(FrameKind kind, int acmod = 2, bool lfeOn = false, std::uint8_t bsid = 8);
// A whole E-AC-3 frame: sync word, strmtyp, substreamid, frmsiz, fscod,
// numblkscod, acmod, lfeon, bsid; the rest is a pattern with no sync word,
// and the check word at its end holds.
Bytes eac3Frame(Eac3Code code, int acmod = 2, bool lfeOn = false, std::uint8_t bsid = 16);
// The frame with its check words set anew (AC-3 or E-AC-3 by its bsid), for
// a frame whose bytes a test changed.
Bytes withCheckWords(Bytes frame);
// The frame with one payload bit flipped: its check words fail.
Bytes damaged(Bytes frame);
// Bytes with no sync word in them.
Bytes junk(std::size_t count, std::uint8_t seed = 0x5A);
// A WAV file of another program's, which a conversion may replace: the RIFF
// header of the WAVE form and one chunk that holds text.
Bytes otherWav(const char* text = "an old WAV");
// Frames of one kind, back to back.
Bytes repeatFrame(const Bytes& frame, std::size_t count);
Bytes concat(std::initializer_list<Bytes> parts);

// True in continuous integration (CI=true), where a missing tool is a
// failure rather than a reason to skip.
bool underCi();

// A fresh directory, removed with everything in it at the end of a test:
// sorvex-test-TAG-N in the system's temporary directory, TAG the build's
// own, so that the suite's cleanup (support/cleanup.sh) finds what a test
// stopped by its time-out left mounted there, and nothing of another
// build's.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    // The names in the directory, or in its subdirectory sub, sorted.
    std::vector<std::string> entries(const std::string& sub = "") const;

private:
    std::string dir;
};

void writeFile(const std::string& path, const Bytes& bytes);
// count copies of unit, without holding them all in memory.
void writeRepeated(const std::string& path, const Bytes& unit, std::uint64_t count);
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);

// Empty when equal; otherwise names the first differing offset.
std::string firstDifference(const Bytes& expected, const Bytes& actual);

// Little-endian bytes of literal values, for writing expected headers.
void appendText(Bytes& out, const char* fourChars);
void appendLe16(Bytes& out, std::uint16_t value);
void appendLe32(Bytes& out, std::uint32_t value);
void appendLe64(Bytes& out, std::uint64_t value);

} // namespace sorvex::test

#define EXPECT_BYTES_EQ(expected, actual)                                                          \
    EXPECT_EQ("", ::sorvex::test::firstDifference(expected, actual))
