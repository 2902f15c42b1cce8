// Streams past the 2 GiB and 4 GiB marks, written to a temporary directory
// and removed afterwards.
#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/Run.h"
#include "support/Skip.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace sorvex {
namespace {

using test::Bytes;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Skips the test unless dir has room for the given number of bytes. The message counts in units of
// 1000000 bytes, so 5 GiB reads as 5368 MB. The parentheses around bytes let a caller pass a sum
// and still have the whole of it divided.
#define REQUIRE_SPACE(dir, bytes)                                                                  \
    SKIP_UNLESS(test::freeSpace(dir) >= (bytes),                                                   \
                "needs " << (bytes) / 1000000 << " MB free in " << (dir))

// A name that cannot be opened gives an empty File, which tests false; unique_ptr does not call
// fclose on a null pointer, so callers need only check the result.
File openFile(const std::string& name, const char* mode)
{
    return File(std::fopen(name.c_str(), mode), &std::fclose);
}

// The bytes of a from offset skip on equal all of b.
::testing::AssertionResult tailEquals(const std::string& a, std::uint64_t skip,
                                      const std::string& b)
{
    File fa = openFile(a, "rb");
    File fb = openFile(b, "rb");
    // Only a is moved forward, so b is compared from its first byte. The offset goes through
    // fseeko as off_t because a plain long may be too narrow for it. Seeking past the end of a
    // succeeds, and the shorter read then shows up below as a difference in length.
    if (!fa || !fb || fseeko(fa.get(), static_cast<off_t>(skip), SEEK_SET) != 0) {
        return ::testing::AssertionFailure() << "cannot read the files";
    }
    // Fixed buffers of 1 MiB each keep memory use the same however many gigabytes are compared.
    std::vector<std::uint8_t> ba(1 << 20), bb(1 << 20);
    for (std::uint64_t offset = 0;;) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa.get());
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb.get());
        // The part both reads returned is compared first, so differing bytes are reported ahead of
        // a difference in length.
        const std::size_t n = std::min(na, nb);
        for (std::size_t i = 0; i < n; ++i) {
            if (ba[i] != bb[i]) {
                return ::testing::AssertionFailure()
                       << "first difference at data offset " << offset + i;
            }
        }
        // fread returns less than a full buffer only when it can read no further, so unequal
        // counts mean one file stopped before the other.
        if (na != nb) {
            return ::testing::AssertionFailure()
                   << "lengths differ after data offset " << offset + n;
        }
        // Both counts are equal here, so zero means the two files ended together.
        if (na == 0) {
            return ::testing::AssertionSuccess();
        }
        // Counts from the start of b, without skip, so a reported offset is also a position in b.
        offset += n;
    }
}

TEST(LargeFile, ConvertsAStreamPast2GiBExactly)
{
    SKIP_UNLESS_INSTALLED(test::onPath("ffmpeg"),
                          "ffmpeg is not on PATH; it encodes the frames this test repeats");
    test::TempDir dir;
    // The two files come to 2375680000 + 2375680080 = 4751360080 bytes, within the 5368709120
    // checked here.
    REQUIRE_SPACE(dir.path(), std::uint64_t{5} << 30); // input and output
    // One second of 5.1 at 48 kHz and 640 kbit/s: 32 frames of 2560 bytes.
    const test::RunResult encoded = test::run(
        dir.path(), {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=1:sample_rate=48000", "-af",
                     "aformat=channel_layouts=5.1", "-c:a", "ac3", "-b:a", "640k", "second.ac3"});
    ASSERT_EQ(0, encoded.status) << encoded.err;
    const Bytes second = test::readFile(dir.file("second.ac3"));
    // A frame holds 1536 samples, so a second is 48000 / 1536 = 31.25 frames, filled up to 32. The
    // totals expected below rest on these 81920 bytes.
    ASSERT_EQ(32u * 2560u, second.size());

    // The data passes 2147483648, where a signed 32-bit size would overflow, but stays below
    // 4294967296, so a RIFF header still holds it.
    const std::uint64_t repeats = 29000; // 2375680000 bytes, 928000 frames
    test::writeRepeated(dir.file("big.ac3"), second, repeats);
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
    Bytes header(test::RiffHeaderSize);
    ASSERT_EQ(header.size(), std::fread(header.data(), 1, header.size(), wav.get()));
    ASSERT_EQ(0, fseeko(wav.get(), 0, SEEK_END));
    // The data size plus 80 bytes of header: nothing may follow the last frame.
    EXPECT_EQ(2375680080, ftello(wav.get()));
    wav.reset();
    // 5.1 (FL FR FC LFE BL BR) at 48 kHz, 80000 bytes/s, 2560-byte frames.
    const Bytes expected =
        test::expectedWavHeader({6, 48000, 80000, 2560, 0x3F, 1425408000}, 2375680000);
    EXPECT_BYTES_EQ(expected, header);
    EXPECT_TRUE(tailEquals(dir.file("big.wav"), test::RiffHeaderSize, dir.file("big.ac3")));
}

// The largest sample count the 32-bit fields hold is a RIFF file. Data past
// 4 GiB is an RF64 file, the same bytes from a file (two passes, the
// headers first) and through a pipe (one, its data moved on for the larger
// headers).
TEST(LargeFile, TotalsAtTheLimitsOfRiff)
{
    struct Case {
        const char* what;
        test::FrameKind kind;
        std::uint64_t frames;
        std::string report;
        Bytes header;
        bool piped;
    };
    // One more frame in the first case would add 1536 samples and give 4294967808, past the 32-bit
    // limit of 4294967295. In the second, one frame fewer would be 4294967040 bytes, which still
    // fits, so 1118482 is the smallest count that goes over.
    const Case cases[] = {
        {"largest sample count that fits", test::k48k32, 2796202,
         "Sampling Rate = 48000 / Total Valid Frame Size = 357913856\r\n"
         "Average Bitrate = 32000 (8 x 4000)\r\nSample number = 4294966272\r\nFrameNumber = "
         "2796202\r\n",
         // Stereo, 32 kbit/s: 4000 bytes/s, 128-byte frames.
         test::expectedWavHeader({2, 48000, 4000, 128, 0x3, 4294966272}, 357913856), false},
        {"data size past 32 bits", test::k32k640, 1118482,
         "Sampling Rate = 32000 / Total Valid Frame Size = 4294970880\r\n"
         "Average Bitrate = 640000 (8 x 80000)\r\nSample number = 1717988352\r\nFrameNumber = "
         "1118482\r\n",
         // Stereo at 32 kHz, 640 kbit/s: 80000 bytes/s, 3840-byte frames.
         test::expectedRf64Header({2, 32000, 80000, 3840, 0x3, 1717988352}, 4294970880), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::uint64_t inputSize = c.frames * c.kind.size;
        // Room for the input and an output of the same size, with 256 MiB to spare for the headers
        // and anything else.
        REQUIRE_SPACE(dir.path(), 2 * inputSize + (std::uint64_t{256} << 20));
        test::writeRepeated(dir.file("big.ac3"), test::ac3Frame(c.kind), c.frames);
        // Both passes read the same big.ac3, which is written once per case.
        for (const bool piped : {false, true}) {
            if (piped && !c.piped) {
                continue;
            }
            SCOPED_TRACE(piped ? "through a pipe" : "from a file");
            // sh takes the argument after the script as $0, so the program's path needs no quoting
            // of its own. The status of a pipeline is that of its last command, here the program
            // and not cat.
            const test::RunResult result =
                piped
                    ? test::run(dir.path(), {"sh", "-c", "cat big.ac3 | \"$0\" /dev/stdin big.wav",
                                             test::sorvexExecutable()})
                    : test::runSorvex(dir.path(), {"big.ac3", "big.wav"});
            const std::string input = piped ? "/dev/stdin" : "big.ac3";
            const std::string tail = "Reading statistics in " + input + "\r\n" + c.report +
                                     "Writing frames in big.wav\r\n";
            // Without this check a shorter output would make the unsigned subtraction below wrap,
            // and substr would throw instead of the test failing cleanly.
            ASSERT_GE(result.out.size(), tail.size());
            EXPECT_EQ(tail, result.out.substr(result.out.size() - tail.size()));
            EXPECT_EQ(0, result.status);
            File wav = openFile(dir.file("big.wav"), "rb");
            ASSERT_TRUE(wav);
            // The size comes from the case, since the RIFF and RF64 headers are built by different
            // helpers.
            Bytes header(c.header.size());
            ASSERT_EQ(header.size(), std::fread(header.data(), 1, header.size(), wav.get()));
            EXPECT_BYTES_EQ(c.header, header);
            wav.reset();
            EXPECT_TRUE(tailEquals(dir.file("big.wav"), header.size(), dir.file("big.ac3")));
            // The space checked covers one output at a time, and with the name gone the next pass
            // cannot be judged by this pass's file.
            std::remove(dir.file("big.wav").c_str());
        }
    }
}

} // namespace
} // namespace sorvex
