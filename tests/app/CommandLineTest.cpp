// End-to-end: the built executable on files in a temporary directory, its
// whole console output, exit status and output file.
#include "support/ExpectedConsole.h"
#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/Mount.h"
#include "support/Run.h"
#include "support/Skip.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sorvex {
namespace {

using test::ac3Frame;
using test::banner;
using test::Bytes;
using test::concat;
using test::conversion;
using test::converting;
using test::expectedWav;
using test::junk;
using test::repeatFrame;
using test::Report;
using test::reportLines;
using test::usage;
using test::WavFields;

// A stream, what the report says of it, and the WAV file it makes.
struct ConversionCase {
    const char* what;
    Bytes input;
    Report report;
    WavFields fields;
    Bytes data;
};

class CommandLine : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }
    test::RunResult sorvex(const std::vector<std::string>& args) const
    {
        test::RunResult result = test::runSorvex(dir.path(), args);
        EXPECT_EQ("", result.err);
        return result;
    }
    std::vector<std::string> entries() const { return dir.entries(); }

    // Converts c.input into out.wav: the whole console, status, file.
    void expectConversion(const ConversionCase& c) const
    {
        SCOPED_TRACE(c.what);
        test::writeFile(file("in.ac3"), c.input);
        const test::RunResult result = sorvex({"in.ac3", "out.wav"});
        EXPECT_EQ(conversion("in.ac3", "out.wav", c.report), result.out);
        EXPECT_EQ(0, result.status);
        EXPECT_BYTES_EQ(expectedWav(c.fields, c.data), test::readFile(file("out.wav")));
        EXPECT_BYTES_EQ(c.input, test::readFile(file("in.ac3")));
    }

    // An output name that may spell the input another way: refused as the
    // input, else converted over an existing output.
    struct SpellingCase {
        const char* what;
        std::string input;
        std::string output;
        bool sameFile;
    };
    void expectSpelling(const SpellingCase& c) const;

    test::TempDir dir;
};

const Bytes stereoFrame = ac3Frame(test::k48k448, 2, false);
const Report stereoReport3{48000, 3 * 1792, 448000, 3 * 1536, 3};
const WavFields stereoFields = test::stereo448(3);

void CommandLine::expectSpelling(const SpellingCase& c) const
{
    SCOPED_TRACE(c.what);
    const Bytes input = repeatFrame(stereoFrame, 3);
    std::filesystem::create_directory(file("sub"));
    test::writeFile(file(c.input), input);
    test::writeFile(file("out.wav"), test::otherWav());
    const test::RunResult result = sorvex({c.input, c.output});
    if (c.sameFile) {
        EXPECT_EQ(converting(c.input, c.output) + "Output file '" + c.output +
                      "' is the input file\r\n",
                  result.out);
        EXPECT_EQ(test::failureStatus(), result.status);
        EXPECT_BYTES_EQ(input, test::readFile(file(c.input)));
    } else {
        EXPECT_EQ(conversion(c.input, c.output, stereoReport3), result.out);
        EXPECT_EQ(0, result.status);
        EXPECT_BYTES_EQ(expectedWav(stereoFields, input), test::readFile(file(c.output)));
    }
    std::filesystem::remove_all(std::filesystem::u8path(dir.path()));
    std::filesystem::create_directory(std::filesystem::u8path(dir.path()));
}

TEST_F(CommandLine, ArgumentsSelectInputAndOutput)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input; // empty: the usage text
        std::string output;
    };
    const Case cases[] = {
        {"no arguments", {}, "", ""},
        {"input alone", {"in.ac3"}, "in.ac3", "in.ac3.wav"},
        {"input and output", {"in.ac3", "out.wav"}, "in.ac3", "out.wav"},
        {"skipped, input", {"-x", "in.ac3"}, "in.ac3", "in.ac3.wav"},
        {"skipped, input, output", {"-x", "in.ac3", "out.wav"}, "in.ac3", "out.wav"},
        {"two ignored", {"in.ac3", "out.wav", "extra"}, "in.ac3", "in.ac3.wav"},
        {"skipped alone", {"-x"}, "", ""},
        {"lone dash", {"-"}, "", ""},
        {"four arguments", {"in.ac3", "a", "b", "c"}, "", ""},
        {"dash-named file skipped", {"-in.ac3", "other.ac3"}, "other.ac3", "other.ac3.wav"},
        {"no extension", {"stream"}, "stream", "stream.wav"},
    };
    const Bytes input = repeatFrame(stereoFrame, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"in.ac3", "-in.ac3", "other.ac3", "stream"}) {
            test::writeFile(file(name), input);
        }
        const test::RunResult result = sorvex(c.args);
        std::vector<std::string> expectedEntries = {"-in.ac3", "in.ac3", "other.ac3", "stream"};
        if (c.input.empty()) {
            EXPECT_EQ(banner + usage, result.out);
            EXPECT_EQ(test::failureStatus(), result.status);
        } else {
            EXPECT_EQ(conversion(c.input, c.output, stereoReport3), result.out);
            EXPECT_EQ(0, result.status);
            EXPECT_BYTES_EQ(expectedWav(stereoFields, input), test::readFile(file(c.output)));
            expectedEntries.push_back(c.output);
            std::sort(expectedEntries.begin(), expectedEntries.end());
        }
        EXPECT_EQ(expectedEntries, entries());
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
    }
}

TEST_F(CommandLine, ConvertsStreams)
{
    const Bytes frame448 = ac3Frame(test::k48k448, 2, false);
    const Bytes frame384 = ac3Frame(test::k48k384, 2, false);
    const Bytes frame44 = ac3Frame(test::k44k384Odd, 2, false);
    const Bytes frame44Even = ac3Frame({1, 28, 1670}, 2, false);
    const Bytes clean = repeatFrame(frame448, 100);
    const Bytes cut(frame448.begin(), frame448.begin() + 700);
    const ConversionCase cases[] = {
        {"100 clean frames",
         clean,
         {48000, 179200, 448000, 153600, 100},
         test::stereo448(100),
         clean},
        {"junk before and between frames",
         concat(
             {Bytes(300, 0), repeatFrame(frame448, 50), Bytes(300, 0), repeatFrame(frame448, 50)}),
         {48000, 179200, 448000, 153600, 100},
         test::stereo448(100),
         clean},
        {"trailing junk",
         concat({clean, junk(1000)}),
         {48000, 179200, 448000, 153600, 100},
         test::stereo448(100),
         clean},
        // The frames of the other rate are told as left out: two, whose
        // check words hold.
        {"later frames of another sample rate",
         concat({frame448, frame448, frame44, frame448, frame44}),
         {48000, 3 * 1792, 448000, 3 * 1536, 5, 2},
         test::stereo448(3),
         repeatFrame(frame448, 3)},
        {"last frame cut short",
         concat({frame448, frame448, cut}),
         {48000, 2 * 1792 + 700, 448000, 3 * 1536, 3},
         test::stereo448(3),
         concat({frame448, frame448, cut})},
        {"junk, then a frame cut short",
         concat({junk(10), frame448, cut}),
         {48000, 1792 + 700, 448000, 2 * 1536, 2},
         test::stereo448(2),
         concat({frame448, cut})},
        // As ffmpeg writes 44.1 kHz: one bitrate in frames of 1670 and 1672
        // bytes; the block alignment is the first frame's size.
        {"44.1 kHz frames of one bitrate in two sizes",
         concat({frame44Even, frame44, frame44, frame44, frame44Even, frame44}),
         {44100, 2 * 1670 + 4 * 1672, 384000, 6 * 1536, 6},
         {2, 44100, 48000, 1670, 0x3, 6 * 1536},
         concat({frame44Even, frame44, frame44, frame44, frame44Even, frame44})},
        {"two bitrates",
         concat({frame448, frame448, frame384}),
         {48000, 2 * 1792 + 1536, 426666, 3 * 1536, 3},
         {2, 48000, 53333, 1, 0x3, 3 * 1536},
         concat({frame448, frame448, frame384})},
        {"5.1",
         repeatFrame(ac3Frame(test::k48k448, 7, true), 2),
         {48000, 2 * 1792, 448000, 2 * 1536, 2},
         {6, 48000, 56000, 1792, 0x3F, 2 * 1536},
         repeatFrame(ac3Frame(test::k48k448, 7, true), 2)},
        {"32 kHz mono",
         repeatFrame(ac3Frame(test::k32k640, 1, false), 4),
         {32000, 4 * 3840, 640000, 4 * 1536, 4},
         {1, 32000, 80000, 3840, 0x4, 4 * 1536},
         repeatFrame(ac3Frame(test::k32k640, 1, false), 4)},
        {"invalid header before a frame",
         concat({{0x0B, 0x77, 0, 0, 0xC0}, frame448}),
         {48000, 1792, 448000, 1536, 1},
         test::stereo448(1),
         frame448},
    };
    for (const ConversionCase& c : cases) {
        expectConversion(c);
    }
}

// E-AC-3 streams, reduced-rate AC-3, and streams that mix the two kinds: the
// frames of the reference's kind are kept, those of the other are skipped by
// their own size.
TEST_F(CommandLine, ConvertsEAc3AndMixedStreams)
{
    using test::eac3Frame;
    const Bytes eac3 = eac3Frame({0, 0, 0, 3, 1024}, 7, true); // 5.1, six blocks, 48 kHz
    const Bytes eac3Cut(eac3.begin(), eac3.begin() + 500);
    const Bytes independent = eac3Frame({0, 0, 0, 3, 600}, 7, true);
    const Bytes dependent = eac3Frame({1, 0, 0, 3, 400}, 6, false);
    const Bytes secondSubstream = eac3Frame({0, 1, 0, 3, 512}, 2, false);
    const Bytes firstSubstream = eac3Frame({0, 0, 0, 3, 512}, 2, false);
    const Bytes core = ac3Frame(test::k48k448, 7, true);
    // A dependent frame whose payload holds what looks like an AC-3 header.
    Bytes extension = eac3Frame({1, 0, 0, 3, 512}, 6, false);
    const Bytes fakeHeader = {0x0B, 0x77, 0x00, 0x00, 0x1E, 0x40, 0x40};
    std::copy(fakeHeader.begin(), fakeHeader.end(), extension.begin() + 64);
    extension = test::withCheckWords(extension);
    const auto times = [](std::initializer_list<Bytes> parts, std::size_t count) {
        return repeatFrame(concat(parts), count);
    };
    const ConversionCase cases[] = {
        {"E-AC-3 5.1",
         repeatFrame(eac3, 10),
         {48000, 10240, 256000, 15360, 10},
         {6, 48000, 32000, 1024, 0x3F, 15360, 1536, true},
         repeatFrame(eac3, 10)},
        {"one block per frame at 32 kHz",
         repeatFrame(eac3Frame({0, 0, 2, 0, 160}), 12),
         {32000, 1920, 160000, 3072, 12},
         {2, 32000, 20000, 160, 0x3, 3072, 256, true},
         repeatFrame(eac3Frame({0, 0, 2, 0, 160}), 12)},
        {"fscod2 at 22.05 kHz, mono",
         repeatFrame(eac3Frame({0, 0, 3, 1, 300}, 1, false), 4),
         {22050, 1200, 34453, 6144, 4},
         {1, 22050, 4306, 300, 0x4, 6144, 1536, true},
         repeatFrame(eac3Frame({0, 0, 3, 1, 300}, 1, false), 4)},
        {"a dependent substream after every frame",
         times({independent, dependent}, 5),
         {48000, 5000, 250000, 7680, 10},
         {6, 48000, 31250, 1, 0x3F, 7680, 1536, true},
         times({independent, dependent}, 5)},
        // Sizes differ once, whatever the last frame declares.
        {"a dependent substream after every frame but the last",
         concat({times({independent, dependent}, 3), independent}),
         {48000, 3600, 225000, 6144, 7},
         {6, 48000, 28125, 1, 0x3F, 6144, 1536, true},
         concat({times({independent, dependent}, 3), independent})},
        {"a second independent substream",
         times({firstSubstream, secondSubstream}, 3),
         {48000, 3072, 256000, 4608, 6},
         {2, 48000, 32000, 512, 0x3, 4608, 1536, true},
         times({firstSubstream, secondSubstream}, 3)},
        {"last E-AC-3 frame cut short",
         concat({repeatFrame(eac3, 3), eac3Cut}),
         {48000, 3572, 223250, 6144, 4},
         {6, 48000, 27906, 1024, 0x3F, 6144, 1536, true},
         concat({repeatFrame(eac3, 3), eac3Cut})},
        // The extension's frames carry no time of their own: the core is
        // the stream, and the extension is told as left out.
        {"AC-3 core with E-AC-3 dependent frames",
         times({core, extension}, 4),
         {48000, 7168, 448000, 6144, 8, 4},
         {6, 48000, 56000, 1792, 0x3F, 6144},
         repeatFrame(core, 4)},
        // The fragment has no byte 5: as AC-3, its byte 4 (0x3F) is no frame
        // size, whatever the frame before it left in the window.
        {"a 5-byte fragment after E-AC-3 frames",
         concat({repeatFrame(eac3, 3), Bytes(eac3.begin(), eac3.begin() + 5)}),
         {48000, 3072, 256000, 4608, 3},
         {6, 48000, 32000, 1024, 0x3F, 4608, 1536, true},
         repeatFrame(eac3, 3)},
        // One block of substream 0 against 720 dependent frames: 721 x 4096
        // bytes x 8 bits in 256 samples at 48 kHz is past 2^32 - 1 bit/s.
        {"an average bitrate past 32 bits",
         concat({eac3Frame({0, 0, 0, 0, 4096}), repeatFrame(eac3Frame({1, 0, 0, 0, 4096}), 720)}),
         {48000, 721 * 4096, 4294967295, 256, 721},
         {2, 48000, 536870911, 4096, 0x3, 256, 256, true},
         concat({eac3Frame({0, 0, 0, 0, 4096}), repeatFrame(eac3Frame({1, 0, 0, 0, 4096}), 720)})},
        // The longer of the two streams is kept.
        {"E-AC-3, then AC-3",
         concat({repeatFrame(eac3, 3), repeatFrame(core, 2)}),
         {48000, 3072, 256000, 4608, 5, 2},
         {6, 48000, 32000, 1024, 0x3F, 4608, 1536, true},
         repeatFrame(eac3, 3)},
        {"half-rate AC-3",
         repeatFrame(ac3Frame(test::k48k384, 2, false, 9), 3),
         {24000, 4608, 192000, 4608, 3},
         {2, 24000, 24000, 1536, 0x3, 4608},
         repeatFrame(ac3Frame(test::k48k384, 2, false, 9), 3)},
        {"frames of bsid 17 are not frames",
         concat({repeatFrame(ac3Frame(test::k48k384, 2, false, 17), 2), stereoFrame}),
         {48000, 1792, 448000, 1536, 1},
         test::stereo448(1),
         stereoFrame},
    };
    for (const ConversionCase& c : cases) {
        expectConversion(c);
    }
}

// Bytes with a header in them that parses but belongs to no stream: its
// claimed size ends in more junk and its check words fail.
Bytes junkWithFalseHeader(std::uint8_t byte4, std::size_t before = 9000, std::size_t after = 7000)
{
    return concat({junk(before), {0x0B, 0x77, 0x5C, 0x31, byte4, 0x40, 0x40}, junk(after, 0x21)});
}

// A header with byte 4 and bsid 8, then junk up to size bytes: a frame
// whose check words fail.
Bytes falseFrame(std::uint8_t byte4, std::size_t size)
{
    return concat({{0x0B, 0x77, 0x5C, 0x31, byte4, 0x40, 0x40}, junk(size - 7, 0x21)});
}

// The frame with its bit stream id or byte 4 changed and its check words
// left as they were, as one bit error makes it.
Bytes withBsid(Bytes frame, std::uint8_t bsid)
{
    frame[5] = static_cast<std::uint8_t>(bsid << 3 | (frame[5] & 0x7));
    return frame;
}
// The frame with byte 6 (an AC-3 frame's acmod and its mix fields, then
// lfeon) changed.
Bytes withLayout(Bytes frame, std::uint8_t byte6)
{
    frame[6] = byte6;
    return frame;
}
Bytes withByte4(Bytes frame, std::uint8_t byte4)
{
    frame[4] = byte4;
    return frame;
}

// The stream starts at its reference: the first frame that can stand for
// its time and is proven, by its check words or by four frames of its kind
// and sample rate back to back. What comes before it is not taken, a valid
// header of another kind or rate after a frame proves nothing, and a frame
// nothing vouches for hides nothing after it.
TEST_F(CommandLine, TheStreamStartsAtAProvenFrame)
{
    using test::damaged;
    using test::eac3Frame;
    const Bytes stream = repeatFrame(stereoFrame, 20);
    const Report report20{48000, 20 * 1792, 448000, 20 * 1536, 20};
    const WavFields fields20 = test::stereo448(20);
    const Report afterOneFalse{48000, 20 * 1792, 448000, 20 * 1536, 21};
    const Bytes rest19 = repeatFrame(stereoFrame, 19);
    const Report report19{48000, 19 * 1792, 448000, 19 * 1536, 20};
    const WavFields fields19 = test::stereo448(19);
    // An ID3v2 tag whose binary payload (cover art, say) holds headers:
    // 32 kHz, 48 kHz and 44.1 kHz ones.
    const Bytes tag = concat({{'I', 'D', '3', 4, 0, 0, 0, 0, 0x7F, 0x7F},
                              junkWithFalseHeader(0xA2),
                              junkWithFalseHeader(0x1E, 500, 500),
                              junkWithFalseHeader(0x5C)});
    // A dependent E-AC-3 frame, which cannot start the stream but is vouched
    // for by its check words, with a header in its payload: skipped whole,
    // the payload's header is never seen.
    Bytes orphan = eac3Frame({1, 0, 0, 3, 2000}, 6, false);
    const Bytes hidden = {0x0B, 0x77, 0x00, 0x00, 0x1E, 0x40, 0x40};
    std::copy(hidden.begin(), hidden.end(), orphan.begin() + 100);
    orphan = test::withCheckWords(orphan);
    const Bytes independent = eac3Frame({0, 0, 0, 3, 600}, 7, true);
    const Bytes dependent = eac3Frame({1, 0, 0, 3, 400}, 6, false);
    const Bytes eac3 = eac3Frame({0, 0, 0, 3, 1792});
    // 3456 bytes that open like a 32 kHz frame of 576 kbit/s, whose claimed
    // end is the next one's start.
    const Bytes false32k = falseFrame(0xA2, 3456);
    const ConversionCase cases[] = {
        {"junk before the stream with a header of another rate",
         concat({junkWithFalseHeader(0xA2), stream}), afterOneFalse, fields20, stream},
        {"junk before the stream with a header of the stream's rate",
         concat({junkWithFalseHeader(0x1E), stream}), afterOneFalse, fields20, stream},
        {"a tag with a binary payload before the stream",
         concat({tag, stream}),
         {48000, 20 * 1792, 448000, 20 * 1536, 23},
         fields20,
         stream},
        // Told as left out: a frame of another kind whose check words hold.
        {"a trusted frame that cannot start the stream, first",
         concat({orphan, stream}),
         {48000, 20 * 1792, 448000, 20 * 1536, 21, 1},
         fields20,
         stream},
        {"a false 32 kHz frame whose claimed end is the stream's start", concat({false32k, stream}),
         afterOneFalse, fields20, stream},
        {"three such false frames back to back",
         concat({false32k, false32k, false32k, stream}),
         {48000, 20 * 1792, 448000, 20 * 1536, 23},
         fields20,
         stream},
        {"a bit error in the first frame's bsid: 8 becomes 9, half the rate",
         concat({withBsid(stereoFrame, 9), rest19}), report19, fields19, rest19},
        {"a bit error in the first frame's bsid: 8 becomes 10, a quarter of the rate",
         concat({withBsid(stereoFrame, 10), rest19}), report19, fields19, rest19},
        {"E-AC-3 with a bit error in the first frame's fscod: 48 kHz becomes 44.1",
         concat({withByte4(eac3, eac3[4] ^ 0x40), repeatFrame(eac3, 19)}),
         report19,
         {2, 48000, 56000, 1792, 0x3, 19 * 1536, 1536, true},
         repeatFrame(eac3, 19)},
        {"a damaged first frame followed directly by good frames",
         concat({damaged(stereoFrame), repeatFrame(stereoFrame, 19)}), report20, fields20,
         concat({damaged(stereoFrame), repeatFrame(stereoFrame, 19)})},
        {"a damaged first frame, then three good ones back to back",
         concat({damaged(stereoFrame), repeatFrame(stereoFrame, 3)}),
         {48000, 4 * 1792, 448000, 4 * 1536, 4},
         test::stereo448(4),
         concat({damaged(stereoFrame), repeatFrame(stereoFrame, 3)})},
        // Three in a row prove nothing: the damaged frame before the
        // reference is left out.
        {"a damaged first frame, then two good ones and junk",
         concat({damaged(stereoFrame), repeatFrame(stereoFrame, 2), junk(100)}),
         {48000, 2 * 1792, 448000, 2 * 1536, 3},
         test::stereo448(2),
         repeatFrame(stereoFrame, 2)},
        {"four damaged frames back to back",
         repeatFrame(damaged(stereoFrame), 4),
         {48000, 4 * 1792, 448000, 4 * 1536, 4},
         test::stereo448(4),
         repeatFrame(damaged(stereoFrame), 4)},
        // Passed over one byte at a time, the false header's bytes lead to
        // the damaged frame, which the next frames prove.
        {"junk with a false header, then a damaged frame and three good ones",
         concat({junkWithFalseHeader(0xA2), damaged(stereoFrame), repeatFrame(stereoFrame, 3)}),
         {48000, 4 * 1792, 448000, 4 * 1536, 5},
         test::stereo448(4),
         concat({damaged(stereoFrame), repeatFrame(stereoFrame, 3)})},
        {"a damaged first frame followed by junk",
         concat({damaged(stereoFrame), junk(100), stream}), afterOneFalse, fields20, stream},
        {"a lone frame whose check words hold",
         stereoFrame,
         {48000, 1792, 448000, 1536, 1},
         test::stereo448(1),
         stereoFrame},
        {"E-AC-3 whose first frame is an orphan dependent frame",
         concat({dependent, repeatFrame(concat({independent, dependent}), 3)}),
         {48000, 3000, 250000, 4608, 7},
         {6, 48000, 31250, 1, 0x3F, 4608, 1536, true},
         repeatFrame(concat({independent, dependent}), 3)},
        // Four in a row prove no layout the next frame does not share: the
        // stream's own one is the WAV file's.
        {"a bit error in the first frame's coding mode",
         concat({damaged(ac3Frame(test::k48k448, 3)), rest19}), report19, fields19, rest19},
        {"a bit error in the first frame's LFE",
         concat({damaged(ac3Frame(test::k48k448, 2, true)), rest19}), report19, fields19, rest19},
        {"E-AC-3 with a bit error in the first frame's coding mode",
         concat({damaged(eac3Frame({0, 0, 0, 3, 1792}, 7, true)), repeatFrame(eac3, 19)}),
         report19,
         {2, 48000, 56000, 1792, 0x3, 19 * 1536, 1536, true},
         repeatFrame(eac3, 19)},
        {"junk that opens with a 5.1 header whose claimed end is the stream's start",
         concat({withLayout(falseFrame(0x1E, 1792), 0xE1), stream}), afterOneFalse, fields20,
         stream},
        // The frames of its kind and rate in a row count every substream.
        {"E-AC-3 whose damaged first frame leads its dependent frames",
         concat({damaged(independent), dependent, independent, dependent}),
         {48000, 2000, 250000, 3072, 4},
         {6, 48000, 31250, 1, 0x3F, 3072, 1536, true},
         concat({damaged(independent), dependent, independent, dependent})},
    };
    for (const ConversionCase& c : cases) {
        expectConversion(c);
    }
}

// After the reference a frame of its kind and rate is accepted, damaged or
// not, unless nothing vouches for it and a trusted frame starts inside it:
// then the search goes on one byte past its start, and the frames it
// claimed are found.
TEST_F(CommandLine, AfterTheReferenceAFrameNothingVouchesForHidesNothing)
{
    using test::eac3Frame;
    const Bytes stream = repeatFrame(stereoFrame, 20);
    const Report afterOneFalse{48000, 20 * 1792, 448000, 20 * 1536, 21};
    const WavFields fields20 = test::stereo448(20);
    const Report nineOfTen{48000, 9 * 1792, 448000, 9 * 1536, 10};
    const WavFields fields9 = test::stereo448(9);
    const auto cut = [](const Bytes& frame, std::size_t size) {
        return Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(size));
    };
    // The sync word between two frames reads as a header from the second
    // frame's bytes 2 to 4: for this 5.1 frame an AC-3 frame of 1280 bytes
    // at 48 kHz, for this E-AC-3 one substream 1 of 1776 bytes at 48 kHz.
    const Bytes frame51 = ac3Frame(test::k48k448, 7, true);
    const Bytes falseHeader48k = {0x0B, 0x77, 0x5C, 0x31, 0x25, 0x40, 0x40}; // 2560 bytes
    // A damaged frame with a header of the stream's rate at byte 600: the
    // header is trusted by nothing, so the frame hides nothing.
    Bytes headerInside = stereoFrame;
    std::copy(falseHeader48k.begin(), falseHeader48k.end(), headerInside.begin() + 600);
    headerInside = test::damaged(headerInside);
    // A frame whose check words hold with a header at byte 1000 that claims
    // 1024 bytes (256 kbit/s), where the next frame starts after 232 bytes
    // of junk: the header is trusted, the frame more so.
    Bytes trustedInside = stereoFrame;
    const Bytes claims1024 = {0x0B, 0x77, 0x5C, 0x31, 0x18, 0x40, 0x40};
    std::copy(claims1024.begin(), claims1024.end(), trustedInside.begin() + 1000);
    trustedInside = test::withCheckWords(trustedInside);
    const Bytes eac3 = eac3Frame({0, 0, 0, 3, 1792});
    const auto syncWordBetween = [](const Bytes& frame, std::size_t count) {
        Bytes bytes = frame;
        for (std::size_t i = 1; i < count; ++i) {
            bytes = concat({bytes, {0x0B, 0x77}, frame});
        }
        return bytes;
    };
    const ConversionCase cases[] = {
        // 48 kHz at 640 kbit/s claims 2560 bytes: the frame after it and the
        // head of the next.
        {"a header of the stream's rate between frames",
         concat({repeatFrame(stereoFrame, 10), falseHeader48k, repeatFrame(stereoFrame, 10)}),
         afterOneFalse, fields20, stream},
        // What the search inside the false header found says nothing of a
        // frame after it.
        {"a damaged frame with a header inside it, after a header between frames",
         concat({repeatFrame(stereoFrame, 5), falseHeader48k, repeatFrame(stereoFrame, 5),
                 headerInside, junk(100), repeatFrame(stereoFrame, 5)}),
         {48000, 16 * 1792, 448000, 16 * 1536, 17},
         test::stereo448(16),
         concat({repeatFrame(stereoFrame, 10), headerInside, repeatFrame(stereoFrame, 5)})},
        {"a frame whose check words hold, with a trusted header inside it",
         concat(
             {repeatFrame(stereoFrame, 5), trustedInside, junk(232), repeatFrame(stereoFrame, 5)}),
         {48000, 11 * 1792, 448000, 11 * 1536, 11},
         test::stereo448(11),
         concat({repeatFrame(stereoFrame, 5), trustedInside, repeatFrame(stereoFrame, 5)})},
        {"0B 77 between every AC-3 frame",
         syncWordBetween(frame51, 20),
         {48000, 20 * 1792, 448000, 20 * 1536, 39},
         {6, 48000, 56000, 1792, 0x3F, 20 * 1536},
         repeatFrame(frame51, 20)},
        {"0B 77 between every E-AC-3 frame",
         syncWordBetween(eac3, 20),
         {48000, 20 * 1792, 448000, 20 * 1536, 39},
         {2, 48000, 56000, 1792, 0x3, 20 * 1536, 1536, true},
         repeatFrame(eac3, 20)},
        {"a frame shortened by 100 bytes mid-stream",
         concat({repeatFrame(stereoFrame, 5), cut(stereoFrame, 1692), repeatFrame(stereoFrame, 4)}),
         nineOfTen, fields9, repeatFrame(stereoFrame, 9)},
        // 448 becomes 640 kbit/s: the frame claims 2560 bytes.
        {"a frame whose size code is hit mid-stream",
         concat({repeatFrame(stereoFrame, 5), withByte4(stereoFrame, 0x25),
                 repeatFrame(stereoFrame, 4)}),
         nineOfTen, fields9, repeatFrame(stereoFrame, 9)},
        // 448 becomes 384 kbit/s: the frame claims less than it holds, and
        // hides nothing.
        {"a frame whose size code shrinks mid-stream",
         concat({repeatFrame(stereoFrame, 5), withByte4(stereoFrame, 0x1C),
                 repeatFrame(stereoFrame, 4)}),
         {48000, 9 * 1792 + 1536, 441600, 10 * 1536, 10},
         {2, 48000, 55200, 1, 0x3, 10 * 1536},
         concat({repeatFrame(stereoFrame, 5), cut(withByte4(stereoFrame, 0x1C), 1536),
                 repeatFrame(stereoFrame, 4)})},
        // Passed over one byte at a time, the false header's bytes lead to a
        // damaged frame of the stream's rate, which is taken all the same.
        {"a damaged frame after a header between frames",
         concat({repeatFrame(stereoFrame, 19), junkWithFalseHeader(0xA5, 10, 10),
                 test::damaged(stereoFrame), junk(50)}),
         afterOneFalse, fields20,
         concat({repeatFrame(stereoFrame, 19), test::damaged(stereoFrame)})},
        // 32 kHz at 640 kbit/s claims 3840 bytes: more than the two frames
        // after it.
        {"a header of another rate between frames whose claimed size covers the next ones",
         concat({repeatFrame(stereoFrame, 10), junkWithFalseHeader(0xA5, 10, 10),
                 repeatFrame(stereoFrame, 10)}),
         afterOneFalse, fields20, stream},
    };
    for (const ConversionCase& c : cases) {
        expectConversion(c);
    }
}

// An input that holds frames of more than one stream that can start one: the
// WAV file holds the stream that covers the most time, the first on a tie,
// and the report tells the frames of the others it left out. The same from
// a file, through a pipe (whose bytes from the second stream on are kept
// aside) and into standard output (the headers first, so two passes).
TEST_F(CommandLine, KeepsTheLongestStream)
{
    const Bytes frame48 = ac3Frame(test::k48k448);
    const Bytes frame44 = ac3Frame(test::k44k384Odd);
    const Bytes frame32 = ac3Frame(test::k32k640);
    const Bytes eac3 = test::eac3Frame({0, 0, 0, 3, 1024}); // stereo, six blocks, 48 kHz
    const WavFields fields44{2, 44100, 48000, 1672, 0x3, 0};
    const auto with = [](WavFields fields, std::uint32_t samples) {
        fields.samples = samples;
        return fields;
    };
    const ConversionCase cases[] = {
        {"one 32 kHz frame, then a 44.1 kHz stream",
         concat({frame32, repeatFrame(frame44, 87)}),
         {44100, 87 * 1672, 384000, 87 * 1536, 88, 1},
         with(fields44, 87 * 1536),
         repeatFrame(frame44, 87)},
        {"a 48 kHz part, then a longer 44.1 kHz one",
         concat({repeatFrame(frame48, 10), repeatFrame(frame44, 20)}),
         {44100, 20 * 1672, 384000, 20 * 1536, 30, 10},
         with(fields44, 20 * 1536),
         repeatFrame(frame44, 20)},
        {"a 44.1 kHz part, then a longer 48 kHz one",
         concat({repeatFrame(frame44, 10), repeatFrame(frame48, 20)}),
         {48000, 20 * 1792, 448000, 20 * 1536, 30, 10},
         test::stereo448(20),
         repeatFrame(frame48, 20)},
        {"AC-3, then a longer E-AC-3 part",
         concat({repeatFrame(frame48, 5), repeatFrame(eac3, 10)}),
         {48000, 10 * 1024, 256000, 10 * 1536, 15, 5},
         {2, 48000, 32000, 1024, 0x3, 10 * 1536, 1536, true},
         repeatFrame(eac3, 10)},
        {"E-AC-3, then a longer AC-3 part",
         concat({repeatFrame(eac3, 5), repeatFrame(frame48, 10)}),
         {48000, 10 * 1792, 448000, 10 * 1536, 15, 5},
         test::stereo448(10),
         repeatFrame(frame48, 10)},
        // As long as each other: the first.
        {"two parts as long as each other",
         concat({repeatFrame(eac3, 8), repeatFrame(frame48, 8)}),
         {48000, 8 * 1024, 256000, 8 * 1536, 16, 8},
         {2, 48000, 32000, 1024, 0x3, 8 * 1536, 1536, true},
         repeatFrame(eac3, 8)},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file("in.ac3"), c.input);
        const Bytes wav = expectedWav(c.fields, c.data);
        expectConversion(c);
        if (test::onWindows()) {
            continue; // a pipe and standard output through a POSIX shell
        }
        const test::RunResult piped =
            test::run(dir.path(), {"sh", "-c", "cat in.ac3 | \"$0\" /dev/stdin out.wav",
                                   test::sorvexExecutable()});
        EXPECT_EQ(conversion("/dev/stdin", "out.wav", c.report), piped.out);
        EXPECT_EQ(0, piped.status);
        EXPECT_BYTES_EQ(wav, test::readFile(file("out.wav")));
        std::filesystem::remove(file("out.wav"));
        const test::RunResult standardOutput =
            test::run(dir.path(), {"sh", "-c", "\"$0\" in.ac3 /dev/stdout > out.wav",
                                   test::sorvexExecutable()});
        EXPECT_EQ(conversion("in.ac3", "/dev/stdout", c.report), standardOutput.err);
        EXPECT_EQ(0, standardOutput.status);
        EXPECT_BYTES_EQ(wav, test::readFile(file("out.wav")));
        std::filesystem::remove(file("out.wav"));
    }
}

// Inputs in which no frame can start the stream: the report, the line that
// says so, status 255 and no output.
TEST_F(CommandLine, RefusesInputsWithoutAProvenFrame)
{
    using test::eac3Frame;
    struct Case {
        const char* what;
        Bytes input;
        std::uint32_t frames; // what the report's FrameNumber counts
    };
    const Bytes dependent = eac3Frame({1, 0, 0, 3, 400});
    // 0B 77 0B 77 ...: frames of substream 1, 1776 bytes each, whose check
    // words fail: none is passed over whole, and every sync word with the
    // five bytes of a header after it counts, 9998 of them.
    Bytes syncWords;
    for (int i = 0; i < 10000; ++i) {
        syncWords.insert(syncWords.end(), {0x0B, 0x77});
    }
    // Records of 128 bytes that open like 48 kHz frames of 32 kbit/s, as
    // tables in programs and libraries hold them: three in a row.
    Bytes records = junk(1000);
    for (int i = 0; i < 3; ++i) {
        records = concat({records, falseFrame(0x00, 128)});
    }
    records = concat({records, junk(1000, 0x33)});
    const Case cases[] = {
        {"bytes with false headers in them",
         concat({junkWithFalseHeader(0xA2), junkWithFalseHeader(0x1E), junkWithFalseHeader(0x5C)}),
         3},
        {"a table of records 128 bytes apart that open like headers", records, 3},
        {"three damaged frames back to back", repeatFrame(test::damaged(stereoFrame), 3), 3},
        {"a damaged frame, then three E-AC-3 frames back to back",
         concat({test::damaged(stereoFrame), repeatFrame(dependent, 3)}), 4},
        {"E-AC-3 with only dependent frames", repeatFrame(dependent, 10), 10},
        {"E-AC-3 with only substream 1", repeatFrame(eac3Frame({0, 1, 0, 3, 512}), 10), 10},
        {"the bytes 0B 77 repeated", syncWords, 9998},
        {"a damaged frame, then a header whose sync word lacks 77",
         concat({test::damaged(stereoFrame),
                 {0x0B, 0x78},
                 Bytes(stereoFrame.begin() + 2, stereoFrame.end())}),
         1},
        {"a damaged frame, then a header whose sync word lacks 0B",
         concat({test::damaged(stereoFrame),
                 {0x0C, 0x77},
                 Bytes(stereoFrame.begin() + 2, stereoFrame.end())}),
         1},
        {"a single cut frame", Bytes(stereoFrame.begin(), stereoFrame.begin() + 700), 1},
        {"a 40-byte fragment of a frame", Bytes(stereoFrame.begin(), stereoFrame.begin() + 40), 1},
        {"a 5-byte fragment of a frame", Bytes(stereoFrame.begin(), stereoFrame.begin() + 5), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file("in.ac3"), c.input);
        const test::RunResult result = sorvex({"in.ac3", "out.wav"});
        EXPECT_EQ(converting("in.ac3", "out.wav") + "Reading statistics in in.ac3\r\n" +
                      reportLines({0, 0, 0, 0, c.frames}) + "No AC3 frame found in 'in.ac3'\r\n",
                  result.out);
        EXPECT_EQ(test::failureStatus(), result.status);
        EXPECT_EQ((std::vector<std::string>{"in.ac3"}), entries());
    }
}

// A container is refused by its first bytes before the walk, in one pass
// and in two: the line, status 255, and an existing output left as it was.
TEST_F(CommandLine, RefusesContainers)
{
    const Bytes stream = repeatFrame(stereoFrame, 20);
    test::writeFile(file("in.ac3"), stream);
    ASSERT_EQ(0, sorvex({"in.ac3", "own.wav"}).status);
    // A transport stream's packets, 188 bytes that open with 0x47, carry the
    // stream in their last 184.
    Bytes transport;
    for (std::size_t at = 0; at < stream.size(); at += 184) {
        const std::size_t end = std::min(stream.size(), at + 184);
        transport = concat({transport,
                            {0x47, 0x01, 0x00, 0x10},
                            Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                  stream.begin() + static_cast<std::ptrdiff_t>(end)),
                            Bytes(184 - (end - at), 0xFF)});
    }
    test::writeFile(file("in.ts"), transport);
    const std::string null = test::nullDevice();
    struct Case {
        std::string input;
        std::string output;
        const char* kind;
    };
    for (const Case& c : {Case{"own.wav", "out.wav", "WAV"}, Case{"in.ts", "out.wav", "MPEG-TS"},
                          Case{"own.wav", null, "WAV"}}) {
        SCOPED_TRACE(c.input + " into " + c.output);
        test::writeFile(file("out.wav"), test::otherWav());
        const test::RunResult result = sorvex({c.input, c.output});
        EXPECT_EQ(converting(c.input, c.output) + "Reading statistics in " + c.input +
                      "\r\nInput file '" + c.input + "' is a container (" + c.kind +
                      "): take its AC-3 track out first\r\n",
                  result.out);
        EXPECT_EQ(test::failureStatus(), result.status);
        EXPECT_BYTES_EQ(test::otherWav(), test::readFile(file("out.wav")));
        EXPECT_EQ((std::vector<std::string>{"in.ac3", "in.ts", "out.wav", "own.wav"}), entries());
    }
}

// An existing output is replaced only when it holds nothing or a WAV file
// of any program's (RIFF, RF64, BW64). Anything else, such as the source
// stream named by mistake, is refused before anything is written and stays
// as it was. The swapped names take a stream saved under a WAV name as
// their input, which any input rule lets through to the output; a WAV file
// of this program's as the input follows.
TEST_F(CommandLine, ReplacesOnlyEmptyFilesAndWavFiles)
{
    const Bytes film = repeatFrame(stereoFrame, 5);
    const Bytes threeFrames = repeatFrame(stereoFrame, 3);
    test::writeFile(file("a.ac3"), threeFrames);
    test::writeFile(file("out.wav"), threeFrames);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input; // as the console names it
        std::string output;
        Bytes held; // what the output holds, before and after
    };
    const Case refused[] = {
        {"two streams, as sorvex *.ac3 gives them",
         {"a.ac3", "film.ac3"},
         "a.ac3",
         "film.ac3",
         film},
        {"swapped names", {"out.wav", "film.ac3"}, "out.wav", "film.ac3", film},
        {"-o out.wav film.ac3, whose first argument is skipped",
         {"-o", "out.wav", "film.ac3"},
         "out.wav",
         "film.ac3",
         film},
        {"a text", {"a.ac3", "notes.txt"}, "a.ac3", "notes.txt", {'t', 'r', 'a', 'c', 'k', '\n'}},
        {"a RIFF file of another form",
         {"a.ac3", "clip.avi"},
         "a.ac3",
         "clip.avi",
         {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}},
        {"a WAV header cut short",
         {"a.ac3", "cut.wav"},
         "a.ac3",
         "cut.wav",
         {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        test::writeFile(file(c.output), c.held);
        const std::vector<std::string> before = entries();
        const test::RunResult result = sorvex(c.args);
        EXPECT_EQ(converting(c.input, c.output) + "Output file '" + c.output +
                      "' exists and is not a WAV file\r\n",
                  result.out);
        EXPECT_EQ(test::failureStatus(), result.status);
        EXPECT_BYTES_EQ(c.held, test::readFile(file(c.output)));
        EXPECT_EQ(before, entries());
    }

    // Swapped names where the first is a WAV file of this program's: the
    // stream stays, whichever refusal comes first.
    ASSERT_EQ(0, sorvex({"a.ac3", "a.wav"}).status);
    const std::vector<std::string> before = entries();
    const test::RunResult swapped = sorvex({"a.wav", "film.ac3"});
    EXPECT_EQ(test::failureStatus(), swapped.status);
    EXPECT_BYTES_EQ(film, test::readFile(file("film.ac3")));
    EXPECT_EQ(before, entries());

    const Bytes tail = {'d', 'a', 't', 'a', 0, 0, 0, 0};
    const std::pair<const char*, Bytes> replaced[] = {
        {"an empty file", {}},
        {"a WAV file", test::otherWav()},
        {"an RF64 file",
         concat({{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'}, tail})},
        {"a BW64 file",
         concat({{'B', 'W', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'}, tail})},
    };
    for (const auto& [what, held] : replaced) {
        SCOPED_TRACE(what);
        test::writeFile(file("out.wav"), held);
        const test::RunResult result = sorvex({"a.ac3", "out.wav"});
        EXPECT_EQ(conversion("a.ac3", "out.wav", stereoReport3), result.out);
        EXPECT_EQ(0, result.status);
        EXPECT_BYTES_EQ(expectedWav(stereoFields, threeFrames), test::readFile(file("out.wav")));
    }
}

TEST_F(CommandLine, BlockCopyOfAWholeFileThatIsNotAMultipleOfTheBlock)
{
    // 8 frames and 57 bytes of a ninth: 12345 bytes, all of them frame bytes.
    const Bytes frame = ac3Frame(test::k48k384, 2, false);
    const Bytes input = concat({repeatFrame(frame, 8), Bytes(frame.begin(), frame.begin() + 57)});
    ASSERT_EQ(12345u, input.size());
    test::writeFile(file("in.ac3"), input);
    const test::RunResult result = sorvex({"in.ac3"});
    EXPECT_EQ(conversion("in.ac3", "in.ac3.wav", {48000, 12345, 384000, 9 * 1536, 9}), result.out);
    EXPECT_BYTES_EQ(expectedWav({2, 48000, 48000, 1536, 0x3, 9 * 1536}, input),
                    test::readFile(file("in.ac3.wav")));
}

// Inputs and outputs that cannot make a WAV file: the whole console output,
// status 255, the input untouched and no output left behind.
TEST_F(CommandLine, RefusesWhatItCannotConvert)
{
    const Bytes input = repeatFrame(stereoFrame, 3);
    const std::string noFrame = reportLines({0, 0, 0, 0, 0}) + "No AC3 frame found in 'in.ac3'\r\n";
    struct Case {
        const char* what;
        Bytes input;
        std::vector<std::string> args;
        std::string afterConverting;
    };
    const Case cases[] = {
        {"empty input", {}, {"in.ac3", "out.wav"}, "Reading statistics in in.ac3\r\n" + noFrame},
        {"no sync word",
         junk(20000),
         {"in.ac3", "out.wav"},
         "Reading statistics in in.ac3\r\n" + noFrame},
        {"only an invalid header",
         {0x0B, 0x77, 0, 0, 0xC0, 1, 2},
         {"in.ac3", "out.wav"},
         "Reading statistics in in.ac3\r\n" + noFrame},
        // A directory opens as a file that cannot be read, on every system.
        {"a directory as input",
         input,
         {"somedir", "out.wav"},
         "Reading statistics in somedir\r\nImpossible to read input file 'somedir'\r\n"},
        {"missing input",
         input,
         {"missing.ac3", "out.wav"},
         "Can't open stdio file \"missing.ac3\" in mode \"rb\"\r\n" +
             test::reasonLine(test::Reason::FileNotFound)},
        {"output in a missing directory",
         input,
         {"in.ac3", "no/such/out.wav"},
         "Impossible to open output file 'no/such/out.wav'\r\n" +
             test::reasonLine(test::Reason::PathNotFound)},
        {"a directory as output",
         input,
         {"in.ac3", "somedir"},
         "Impossible to open output file 'somedir'\r\n" +
             test::reasonLine(test::Reason::IsADirectory)},
        {"output is the input",
         input,
         {"in.ac3", "in.ac3"},
         "Output file 'in.ac3' is the input file\r\n"},
        {"output is the input by another path",
         input,
         {"in.ac3", "./in.ac3"},
         "Output file './in.ac3' is the input file\r\n"},
        {"output is a hard link to the input",
         input,
         {"in.ac3", "hard.ac3"},
         "Output file 'hard.ac3' is the input file\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file("in.ac3"), c.input);
        ASSERT_TRUE(test::makeHardLink(file("in.ac3"), file("hard.ac3")));
        std::error_code noSymlink;
        std::filesystem::create_symlink("in.ac3", std::filesystem::u8path(file("soft.ac3")),
                                        noSymlink);
        ASSERT_TRUE(std::filesystem::create_directory(file("somedir")));
        const test::RunResult result = sorvex(c.args);
        EXPECT_EQ(converting(c.args[0], c.args[1]) + c.afterConverting, result.out);
        EXPECT_EQ(test::failureStatus(), result.status);
        EXPECT_BYTES_EQ(c.input, test::readFile(file("in.ac3")));
        std::vector<std::string> expected = {"hard.ac3", "in.ac3", "soft.ac3", "somedir"};
        if (noSymlink) {
            expected.erase(expected.begin() + 2);
        }
        EXPECT_EQ(expected, entries());
        std::filesystem::remove(file("hard.ac3"));
        std::filesystem::remove(file("soft.ac3"));
        std::filesystem::remove(file("somedir"));
    }
}

TEST_F(CommandLine, RefusesASymbolicLinkToTheInputAsOutput)
{
    const Bytes input = repeatFrame(stereoFrame, 3);
    test::writeFile(file("in.ac3"), input);
    std::error_code noSymlink;
    std::filesystem::create_symlink("in.ac3", std::filesystem::u8path(file("soft.ac3")), noSymlink);
    SKIP_UNLESS(!noSymlink, "this system makes no symbolic links here");
    const test::RunResult result = sorvex({"in.ac3", "soft.ac3"});
    EXPECT_EQ(converting("in.ac3", "soft.ac3") + "Output file 'soft.ac3' is the input file\r\n",
              result.out);
    EXPECT_EQ(test::failureStatus(), result.status);
    EXPECT_BYTES_EQ(input, test::readFile(file("in.ac3")));
    EXPECT_EQ((std::vector<std::string>{"in.ac3", "soft.ac3"}), entries());
}

// Names as users write them: outside ASCII, over an existing file, and the
// input reached by other spellings of its path.
TEST_F(CommandLine, NamesAndSpellings)
{
    const SpellingCase cases[] = {
        {"names outside ASCII", "Musique \xC3\xA9t\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC.ac3",
         "Sortie \xC3\xA9t\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC.wav", false},
        {"an existing output", "in.ac3", "out.wav", false},
        {"the input through another directory", "in.ac3", "sub/../in.ac3", true},
        {"the input by its full path", "in.ac3", file("in.ac3"), true},
    };
    for (const SpellingCase& c : cases) {
        expectSpelling(c);
    }
}

// Windows finds the input in other letter case and with backslashes too.
TEST_F(CommandLine, WindowsSpellingsOfTheInput)
{
    SKIP_UNLESS(test::onWindows(),
                "names that differ in case or use backslashes are other files here");
    const SpellingCase cases[] = {
        {"the input in other letter case", "in.ac3", "IN.AC3", true},
        {"the input with backslashes", "in.ac3", "sub\\..\\in.ac3", true},
    };
    for (const SpellingCase& c : cases) {
        expectSpelling(c);
    }
}

TEST_F(CommandLine, UnreadableInputIsNotOpened)
{
    SKIP_UNLESS(!test::onWindows(), "permission bits that forbid reading need a POSIX system");
    test::writeFile(file("in.ac3"), repeatFrame(stereoFrame, 3));
    std::filesystem::permissions(file("in.ac3"), std::filesystem::perms::none);
    std::vector<std::string> argv = {test::sorvexExecutable(), "in.ac3"};
    if (test::runningAsRoot()) {
        // Root reads anything: run as an ordinary user.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const test::RunResult result = test::run(dir.path(), argv);
    EXPECT_EQ(converting("in.ac3", "in.ac3.wav") +
                  "Can't open stdio file \"in.ac3\" in mode \"rb\"\r\n" +
                  test::reasonLine(test::Reason::AccessDenied),
              result.out);
    EXPECT_EQ(test::failureStatus(), result.status);
    EXPECT_EQ((std::vector<std::string>{"in.ac3"}), entries());
}

// A file system too small for the WAV file: the write fails, the run says
// so, and nothing is left; also with an input far larger than the space,
// which the run stops writing at the first write that fails.
TEST_F(CommandLine, FullFileSystemLeavesNoPartialOutput)
{
    struct Case {
        const char* size;
        std::uint32_t frames;
    };
    // 26786 frames are 48 MB.
    const Case cases[] = {{"64k", 100}, {"32m", 26786}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string mountPoint = file("small");
        std::filesystem::create_directories(mountPoint);
        const test::Mount small(test::tmpfs(c.size, mountPoint), mountPoint);
        SKIP_UNLESS(small.mounted(), "mounting a small file system needs root");
        test::writeRepeated(file("in.ac3"), stereoFrame, c.frames);
        // Through a symbolic link, the file written is the link's target.
        std::filesystem::create_symlink("small/out.wav", file("link.wav"));
        for (const std::string output : {"small/out.wav", "link.wav"}) {
            SCOPED_TRACE(output);
            const test::RunResult result = sorvex({"in.ac3", output});
            EXPECT_EQ(conversion("in.ac3", output,
                                 {48000, std::uint64_t{1792} * c.frames, 448000,
                                  std::uint64_t{1536} * c.frames, c.frames}) +
                          "Impossible to write output file '" + output + "'\r\n" +
                          test::reasonLine(test::Reason::DiskFull),
                      result.out);
            EXPECT_EQ(test::failureStatus(), result.status);
            EXPECT_FALSE(test::fileExists(file("small/out.wav")));
        }
        std::filesystem::remove(file("link.wav"));
    }
}

TEST_F(CommandLine, WritesToDevices)
{
    const Bytes input = repeatFrame(stereoFrame, 3);
    test::writeFile(file("in.ac3"), input);
    const std::string null = test::nullDevice();
    const test::RunResult result = sorvex({"in.ac3", null});
    EXPECT_EQ(conversion("in.ac3", null, stereoReport3), result.out);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ((std::vector<std::string>{"in.ac3"}), entries());
}

TEST_F(CommandLine, FullDeviceIsAWriteFailure)
{
    const std::string full = test::fullDevice();
    SKIP_UNLESS(!full.empty(), "this system has no device that is always full");
    test::writeFile(file("in.ac3"), repeatFrame(stereoFrame, 3));
    const test::RunResult result = sorvex({"in.ac3", full});
    EXPECT_EQ(conversion("in.ac3", full, stereoReport3) + "Impossible to write output file '" +
                  full + "'\r\n" + test::reasonLine(test::Reason::DiskFull),
              result.out);
    EXPECT_EQ(test::failureStatus(), result.status);
    EXPECT_TRUE(test::fileExists(full));
    EXPECT_EQ((std::vector<std::string>{"in.ac3"}), entries());
}

} // namespace
} // namespace sorvex
