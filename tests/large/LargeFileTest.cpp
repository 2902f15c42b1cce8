// Streams past the 2 GiB and 4 GiB marks, written to a temporary directory
// and removed afterwards.
#include "support/Fixtures.h"
#include "support/Run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/statvfs.h>

namespace sorvex {
namespace {

using test::Bytes;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Free bytes where the temporary files go.
std::uint64_t freeSpace(const std::string& dir)
{
    struct statvfs fs {};
    return statvfs(dir.c_str(), &fs) == 0 ? std::uint64_t{fs.f_bavail} * fs.f_frsize : 0;
}

#define REQUIRE_SPACE(dir, bytes)                                                                  \
    do {                                                                                           \
        if (freeSpace(dir) < (bytes)) {                                                            \
            GTEST_SKIP() << "needs " << (bytes) / 1000000 << " MB free in " << (dir);              \
        }                                                                                          \
    } while (false)

File openFile(const std::string& name, const char* mode)
{
    return File(std::fopen(name.c_str(), mode), &std::fclose);
}

// count copies of unit, written in large blocks.
void writeRepeated(const std::string& name, const Bytes& unit, std::uint64_t count)
{
    const std::uint64_t perBlock = std::max<std::uint64_t>(1, (8u << 20) / unit.size());
    const Bytes block = test::repeatFrame(unit, perBlock);
    File out = openFile(name, "wb");
    ASSERT_TRUE(out);
    for (std::uint64_t left = count; left > 0;) {
        const std::uint64_t n = std::min(left, perBlock);
        ASSERT_EQ(n * unit.size(), std::fwrite(block.data(), 1, n * unit.size(), out.get()));
        left -= n;
    }
    ASSERT_EQ(0, std::fclose(out.release()));
}

// The bytes of a from offset skip on equal all of b.
::testing::AssertionResult tailEquals(const std::string& a, std::uint64_t skip,
                                      const std::string& b)
{
    File fa = openFile(a, "rb");
    File fb = openFile(b, "rb");
    if (!fa || !fb || fseeko(fa.get(), static_cast<off_t>(skip), SEEK_SET) != 0) {
        return ::testing::AssertionFailure() << "cannot read the files";
    }
    std::vector<std::uint8_t> ba(1 << 20), bb(1 << 20);
    for (std::uint64_t offset = 0;;) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa.get());
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb.get());
        const std::size_t n = std::min(na, nb);
        for (std::size_t i = 0; i < n; ++i) {
            if (ba[i] != bb[i]) {
                return ::testing::AssertionFailure()
                       << "first difference at data offset " << offset + i;
            }
        }
        if (na != nb) {
            return ::testing::AssertionFailure()
                   << "lengths differ after data offset " << offset + n;
        }
        if (na == 0) {
            return ::testing::AssertionSuccess();
        }
        offset += n;
    }
}

TEST(LargeFile, ConvertsAStreamPast2GiBExactly)
{
    if (!test::onPath("ffmpeg")) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            FAIL() << "ffmpeg is not on PATH";
        }
        GTEST_SKIP() << "ffmpeg is not on PATH; it encodes the frames this test repeats";
    }
    test::TempDir dir;
    REQUIRE_SPACE(dir.path(), std::uint64_t{5} << 30); // input and output
    // One second of 5.1 at 48 kHz and 640 kbit/s: 32 frames of 2560 bytes.
    const test::RunResult encoded = test::run(
        dir.path(), {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=1:sample_rate=48000", "-af",
                     "aformat=channel_layouts=5.1", "-c:a", "ac3", "-b:a", "640k", "second.ac3"});
    ASSERT_EQ(0, encoded.status) << encoded.err;
    const Bytes second = test::readFile(dir.file("second.ac3"));
    ASSERT_EQ(32u * 2560u, second.size());

    const std::uint64_t repeats = 29000; // 2375680000 bytes, 928000 frames
    writeRepeated(dir.file("big.ac3"), second, repeats);
    std::remove(dir.file("second.ac3").c_str());
    const test::RunResult result = test::runSorvex(dir.path(), {"big.ac3", "big.wav"});
    EXPECT_EQ(0, result.status) << result.out;
    EXPECT_NE(std::string::npos,
              result.out.find("Sampling Rate = 48000 / Total Valid Frame Size = 2375680000\r\n"
                              "Average Bitrate = 640000 (8 x 80000)\r\n"
                              "Sample number = 1425408000\r\n"
                              "FrameNumber = 928000\r\n"))
        << result.out;

    File wav = openFile(dir.file("big.wav"), "rb");
    ASSERT_TRUE(wav);
    Bytes header(80);
    ASSERT_EQ(80u, std::fread(header.data(), 1, 80, wav.get()));
    ASSERT_EQ(0, fseeko(wav.get(), 0, SEEK_END));
    EXPECT_EQ(2375680080, ftello(wav.get()));
    wav.reset();
    const Bytes expected = {
        'R',  'I',  'F',  'F',  0x48, 0x00, 0x9A, 0x8D, 'W',  'A',  'V',  'E',  // 2375680072
        'f',  'm',  't',  ' ',  0x28, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x06, 0x00, // 5.1
        0x80, 0xBB, 0x00, 0x00,                                                 // 48000
        0x80, 0x38, 0x01, 0x00,                                                 // 80000
        0x00, 0x0A,                                                             // 2560
        0x00, 0x00, 0x16, 0x00, 0x00, 0x06, 0x3F, 0x00, 0x00, 0x00, // FL FR FC LFE BL BR
        0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB,
        0xEA, 'f',  'a',  'c',  't',  0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF6, 0x54, // 1425408000
        'd',  'a',  't',  'a',  0x00, 0x00, 0x9A, 0x8D,                               // 2375680000
    };
    EXPECT_BYTES_EQ(expected, header);
    EXPECT_TRUE(tailEquals(dir.file("big.wav"), 80, dir.file("big.ac3")));
}

// Totals that the 32-bit fields cannot hold are refused, not wrapped.
TEST(LargeFile, RefusesTotalsBeyondTheFormat)
{
    struct Case {
        const char* what;
        test::FrameKind kind;
        std::uint64_t frames;
        std::string report;
    };
    const Case cases[] = {
        {"sample count past 32 bits", test::k48k32, 2796203,
         "Sampling Rate = 48000 / Total Valid Frame Size = 357913984\r\n"
         "Average Bitrate = 32000 (8 x 4000)\r\nSample number = 4294967808\r\nFrameNumber = "
         "2796203\r\n"},
        {"data size past 32 bits", test::k32k640, 1118482,
         "Sampling Rate = 32000 / Total Valid Frame Size = 4294970880\r\n"
         "Average Bitrate = 640000 (8 x 80000)\r\nSample number = 1717988352\r\nFrameNumber = "
         "1118482\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        REQUIRE_SPACE(dir.path(), c.frames * c.kind.size + (std::uint64_t{256} << 20));
        writeRepeated(dir.file("big.ac3"), test::ac3Frame(c.kind), c.frames);
        const test::RunResult result = test::runSorvex(dir.path(), {"big.ac3"});
        const std::string tail = "Reading statistics in big.ac3\r\n" + c.report +
                                 "Input file 'big.ac3' is too large for a WAV file\r\n";
        ASSERT_GE(result.out.size(), tail.size());
        EXPECT_EQ(tail, result.out.substr(result.out.size() - tail.size()));
        EXPECT_EQ(255, result.status);
        EXPECT_FALSE(test::fileExists(dir.file("big.ac3.wav")));
    }
}

} // namespace
} // namespace sorvex
