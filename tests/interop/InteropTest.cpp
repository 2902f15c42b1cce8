// sorvex's output read by software nobody here wrote: ffmpeg, ffprobe and
// mediainfo must take the WAV as the same audio as the stream it wraps.
#include "ac3/FrameCheck.h"
#include "support/ExpectedConsole.h"
#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/Run.h"
#include "support/Skip.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

namespace sorvex {
namespace {

using test::Bytes;
using test::RunResult;

// Empty when every reader is on PATH, else the first one missing.
std::string missingTool()
{
    for (const char* tool : {"ffmpeg", "ffprobe", "mediainfo"}) {
        if (!test::onPath(tool)) {
            return tool;
        }
    }
    return "";
}

// Stands first in each test here, before encode or tool would try to start a program that is not
// there.
#define REQUIRE_READERS()                                                                          \
    SKIP_UNLESS_INSTALLED(missingTool().empty(),                                                   \
                          missingTool() << " is not on PATH; install ffmpeg and mediainfo")

// Takes off trailing line ends only, in either style, so that a tool's one-line answer can be
// compared as a plain string; spaces and inner line breaks stay.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// size bytes of a fixed noise: the same in every run.
Bytes noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// The programs run inside dir, so the names given to encode, wrap, decode and probe are relative
// to it, while the test's own reads and writes go through dir.file(). GoogleTest builds a new
// fixture for each test, so no test sees another's files.
class Interop : public ::testing::Test {
protected:
    RunResult tool(const std::vector<std::string>& argv) const
    {
        RunResult result = test::run(dir.path(), argv);
        // An ASSERT cannot be used in a function that returns a value, so a failed tool marks the
        // test as failed and the caller carries on with whatever it left.
        EXPECT_EQ(0, result.status) << argv[0] << ": " << result.err;
        return result;
    }

    // A one-second stream of a 440 Hz tone; codec is ac3 or eac3.
    void encode(const std::string& name, const std::string& layout, int sampleRate, int kbps,
                const std::string& codec = "ac3") const
    {
        // The level "error" keeps ffmpeg's usual banner and progress out of its output, and
        // -nostdin keeps it from taking the terminal's input. The tone is made by a filter, so no
        // sample file is needed; aformat then brings it to the layout the encoder is to see.
        tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=1:sample_rate=" + std::to_string(sampleRate), "-af",
              "aformat=channel_layouts=" + layout, "-c:a", codec, "-b:a",
              std::to_string(kbps) + "k", "-y", name});
    }

    void wrap(const std::string& in, const std::string& out) const
    {
        const RunResult result = test::runSorvex(dir.path(), {in, out});
        // A failed ASSERT leaves only this function, not the test that called it, so the steps
        // after a failed wrap still run.
        ASSERT_EQ(0, result.status) << result.out;
    }

    struct Decoded {
        Bytes pcm;            // the samples exactly as the decoder produced them
        std::string messages; // what ffmpeg reported at level error, addresses left out
    };

    Decoded decodeWithMessages(const std::string& name) const
    {
        // Raw f32le has no header, so two decodes can be compared byte for byte. The suffix is
        // added to the whole name, which keeps the samples of in.ac3 and out.wav apart.
        const RunResult result = tool({"ffmpeg", "-nostdin", "-v", "error", "-i", name, "-f",
                                       "f32le", "-c:a", "pcm_f32le", "-y", name + ".pcm"});
        std::string messages;
        std::istringstream lines(result.err);
        for (std::string line; std::getline(lines, line);) {
            // ffmpeg opens a message with its component and that component's address, which
            // changes from run to run. "[ac3 @ 0x5581] text" has the match at 4 and the bracket at
            // 13, so nine characters go and "[ac3] text" is left. A line without an address is
            // kept as it is.
            const std::size_t at = line.find(" @ 0x");
            const std::size_t end = line.find(']', at == std::string::npos ? 0 : at);
            if (at != std::string::npos && end != std::string::npos) {
                line.erase(at, end - at);
            }
            messages += line + "\n";
        }
        return {test::readFile(dir.file(name + ".pcm")), messages};
    }

    Bytes decode(const std::string& name) const
    {
        Decoded decoded = decodeWithMessages(name);
        // A decoder can hide a damaged frame and still deliver samples, so silence at level error
        // is demanded as well. Input that is expected to draw messages has to go through
        // decodeWithMessages.
        EXPECT_EQ("", decoded.messages) << name;
        // A member of a local is not moved on return by itself; without std::move the samples
        // would be copied.
        return std::move(decoded.pcm);
    }

    std::string probe(const std::string& name, const std::string& entries) const
    {
        // The option p=0 drops the section name from the CSV line, so only the values come back,
        // as in "ac3,48000,6".
        return trimmed(tool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                             "stream=" + entries, "-of", "csv=p=0", name})
                           .out);
    }

    test::TempDir dir;
};

// The channel count repeats what the layout says as a number, since that is the form in which the
// readers report it.
struct StreamCase {
    const char* name;
    const char* layout;
    int sampleRate;
    int kbps;
    int channels;
    const char* codec = "ac3";
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

// TestWithParam is itself a Test, as Interop is; WithParamInterface adds the parameter alone and
// so avoids a second Test base.
class InteropStreams : public Interop, public ::testing::WithParamInterface<StreamCase> {};

// Checks the WAV from the outside in: first what two readers say of its format, then the sample
// count in its fact chunk, last the decoded audio against that of the stream.
TEST_P(InteropStreams, ReadersTakeTheWavAsTheStream)
{
    REQUIRE_READERS();
    const StreamCase& c = GetParam();
    encode("in.ac3", c.layout, c.sampleRate, c.kbps, c.codec);
    wrap("in.ac3", "out.wav");

    const std::string rate = std::to_string(c.sampleRate);
    const std::string channels = std::to_string(c.channels);
    EXPECT_EQ(std::string(c.codec) + "," + rate + "," + channels,
              probe("out.wav", "codec_name,sample_rate,channels"));
    EXPECT_EQ(
        channels + "|" + rate,
        trimmed(tool({"mediainfo", "--Inform=Audio;%Channel(s)%|%SamplingRate%", "out.wav"}).out));

    const Bytes wav = test::readFile(dir.file("out.wav"));
    // The header takes 80 bytes: 12 for RIFF, 8 + 40 for the format chunk, 8 + 4 for fact and 8
    // for the data chunk's own header. That puts the fact value at 12 + 48 + 8 = 68. The ASSERT
    // keeps the reads below within the file.
    ASSERT_GE(wav.size(), 80u);
    // The top byte is widened before its shift, because 0x80 or more shifted by 24 as an int would
    // come out negative and spread its sign over the upper half.
    const std::uint64_t factSamples =
        wav[68] | wav[69] << 8 | wav[70] << 16 | static_cast<std::uint64_t>(wav[71]) << 24;
    // ffprobe counts the packets of the stream, not of the WAV, so the expected number owes
    // nothing to sorvex. 32 packets, for example, call for 32 * 1536 = 49152 samples.
    const std::uint64_t frames =
        std::stoull(trimmed(tool({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                  "stream=nb_read_packets", "-of", "csv=p=0", "in.ac3"})
                                .out));
    EXPECT_EQ(1536 * frames, factSamples);

    const Bytes pcm = decode("in.ac3");
    // Two empty decodes would compare as equal.
    EXPECT_FALSE(pcm.empty());
    EXPECT_BYTES_EQ(pcm, decode("out.wav"));
}

// The names are written out because a GoogleTest name may not hold the dots and brackets of
// layouts such as "3.0(back)".
INSTANTIATE_TEST_SUITE_P(
    , InteropStreams,
    ::testing::Values(StreamCase{"Mono48k96", "mono", 48000, 96, 1},
                      StreamCase{"Stereo48k192", "stereo", 48000, 192, 2},
                      StreamCase{"Stereo44k192", "stereo", 44100, 192, 2},
                      StreamCase{"Stereo32k96", "stereo", 32000, 96, 2},
                      StreamCase{"ThreeFront48k256", "3.0", 48000, 256, 3},
                      StreamCase{"ThreeBack44k256", "3.0(back)", 44100, 256, 3},
                      StreamCase{"FourZero48k320", "4.0", 48000, 320, 4},
                      StreamCase{"Quad32k320", "quad", 32000, 320, 4},
                      StreamCase{"FiveZero48k384", "5.0", 48000, 384, 5},
                      StreamCase{"FiveOne48k448", "5.1", 48000, 448, 6},
                      StreamCase{"FiveOne44k640", "5.1", 44100, 640, 6},
                      StreamCase{"TwoOne48k224", "2.1", 48000, 224, 3},
                      StreamCase{"EAc3Mono48k96", "mono", 48000, 96, 1, "eac3"},
                      StreamCase{"EAc3Stereo44k192", "stereo", 44100, 192, 2, "eac3"},
                      StreamCase{"EAc3FiveOne32k384", "5.1", 32000, 384, 6, "eac3"},
                      StreamCase{"EAc3FiveOne48k640", "5.1", 48000, 640, 6, "eac3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Streams that take the frame-by-frame copy: what ffmpeg decodes from the
// WAV is what it decodes from the clean stream.
TEST_F(Interop, DirtyStreamsDecodeCleanly)
{
    REQUIRE_READERS();
    // 48 kHz at 192 kbit/s: every frame is 768 bytes; 32 kHz at 192: 1152.
    encode("clean.ac3", "stereo", 48000, 192);
    // A frame lasts 1536 samples, so 32 ms at 48 kHz and 48 ms at 32 kHz: 192 kbit/s gives 192 *
    // 32 / 8 = 768 bytes for the one and 192 * 48 / 8 = 1152 for the other.
    encode("other.ac3", "stereo", 32000, 192);
    encode("other.eac3", "stereo", 48000, 192, "eac3"); // 768-byte E-AC-3 frames
    const Bytes clean = test::readFile(dir.file("clean.ac3"));
    const Bytes other = test::readFile(dir.file("other.ac3"));
    const Bytes eac3 = test::readFile(dir.file("other.eac3"));
    ASSERT_EQ(0u, clean.size() % 768);
    // The mixed case below cuts the E-AC-3 stream at the same offsets as the clean one, so it must
    // reach at least as far.
    ASSERT_GE(eac3.size(), clean.size());
    // The field holds the frame's length in 16-bit words less one: (383 + 1) * 2 = 768. Another
    // length would make the 768-byte cuts below fall inside frames.
    ASSERT_EQ(383, (eac3[2] & 7) << 8 | eac3[3]); // frmsiz of a 768-byte frame
    // Both arguments count frames, and first + count must not exceed total, as the iterators are
    // not checked.
    const auto frames = [&](std::size_t first, std::size_t count) {
        return Bytes(clean.begin() + static_cast<std::ptrdiff_t>(first * 768),
                     clean.begin() + static_cast<std::ptrdiff_t>((first + count) * 768));
    };
    const std::size_t total = clean.size() / 768;
    // Every case must decode to exactly this: an inserted frame that was kept, or a clean one that
    // was dropped, would change the samples.
    const Bytes pcm = decode("clean.ac3");

    struct Case {
        const char* what;
        Bytes input;
    };
    const Case cases[] = {
        {"junk before and between frames",
         test::concat({test::junk(300), frames(0, 10), test::junk(300), frames(10, total - 10)})},
        {"a frame of another sample rate",
         test::concat(
             {frames(0, 10), Bytes(other.begin(), other.begin() + 1152), frames(10, total - 10)})},
        {"an E-AC-3 frame after every frame",
         [&] {
             // The frames alternate, 768 bytes of each kind, so no two frames of the wanted kind
             // touch and each has to be found and copied on its own.
             Bytes mixed;
             for (std::size_t i = 0; i < total; ++i) {
                 const auto at = static_cast<std::ptrdiff_t>(i * 768);
                 mixed.insert(mixed.end(), clean.begin() + at, clean.begin() + at + 768);
                 mixed.insert(mixed.end(), eac3.begin() + at, eac3.begin() + at + 768);
             }
             return mixed;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(dir.file("dirty.ac3"), c.input);
        wrap("dirty.ac3", "dirty.wav");
        EXPECT_BYTES_EQ(pcm, decode("dirty.wav"));
    }
}

// The WAV keeps the bytes of a last frame that the end of the file cut
// short; ffmpeg decodes the WAV as it decodes the cut stream itself, and says
// no more about it than it says about the stream.
TEST_F(Interop, StreamCutShortDecodesAsTheCutStream)
{
    REQUIRE_READERS();
    struct Case {
        const char* layout;
        int kbps;
        std::size_t cut;
    };
    // Both cuts are shorter than a frame, so only the last one suffers: 1792 - 700 = 1092 bytes of
    // it remain at 448 kbit/s, and 768 - 300 = 468 at 192.
    for (const Case& c : {Case{"5.1", 448, 700}, Case{"stereo", 192, 300}}) {
        SCOPED_TRACE(c.layout);
        encode("clean.ac3", c.layout, 48000, c.kbps);
        const Bytes clean = test::readFile(dir.file("clean.ac3"));
        test::writeFile(dir.file("cut.ac3"),
                        Bytes(clean.begin(), clean.end() - static_cast<std::ptrdiff_t>(c.cut)));
        wrap("cut.ac3", "cut.wav");
        // Not decode(), which would fail on the messages a cut frame may draw. They are allowed
        // here as long as both inputs draw the same ones, which can be compared because the
        // addresses are gone.
        const Decoded stream = decodeWithMessages("cut.ac3");
        const Decoded wav = decodeWithMessages("cut.wav");
        EXPECT_FALSE(stream.pcm.empty());
        EXPECT_BYTES_EQ(stream.pcm, wav.pcm);
        EXPECT_EQ(stream.messages, wav.messages);
    }
}

// Every frame ffmpeg encodes is vouched for by its own check words, and one
// flipped bit in it is found.
TEST_F(Interop, EncodedFramesHoldTheirCheckWords)
{
    REQUIRE_READERS();
    struct Case {
        const char* codec;
        int sampleRate;
    };
    for (const Case& c : {Case{"ac3", 48000}, Case{"ac3", 44100}, Case{"ac3", 32000},
                          Case{"eac3", 48000}, Case{"eac3", 44100}, Case{"eac3", 32000}}) {
        SCOPED_TRACE(::testing::Message() << c.codec << " " << c.sampleRate);
        const std::string name = std::string("in.") + c.codec;
        encode(name, "5.1", c.sampleRate, 384, c.codec);
        const Bytes bytes = test::readFile(dir.file(name));
        std::size_t frames = 0;
        // The step is the size in the header just parsed, so each round must begin exactly on a
        // frame; the loop ends when less than a header window remains.
        for (std::size_t start = 0; start + Ac3FrameHeader::WindowSize <= bytes.size();) {
            Ac3FrameHeader header;
            Ac3FrameHeader::Window window{};
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                      bytes.begin() + static_cast<std::ptrdiff_t>(start + window.size()),
                      window.begin());
            // Has to be an ASSERT: without a parsed header there is no frame size to step by.
            ASSERT_TRUE(header.parse(window, Ac3FrameHeader::WindowSize)) << start;
            const auto check = [&](const Bytes& input) {
                return FrameCheck().holds(start, header, input.data() + start,
                                          input.size() - start);
            };
            EXPECT_TRUE(check(bytes)) << start;
            // Copied afresh for each frame, so that it holds one flipped bit and none from earlier
            // rounds.
            Bytes flipped = bytes;
            // At 48 kHz a frame is 384 * 32 / 8 = 1536 bytes, so the bit flipped is in byte 512,
            // well behind the header. The header parsed before the flip therefore still fits the
            // frame.
            flipped[start + header.frameSize / 3] ^= 0x10;
            EXPECT_FALSE(check(flipped)) << start;
            start += header.frameSize;
            ++frames;
        }
        // Shows that the loop met frames at all. One second at 32 kHz, the rate with the fewest,
        // is 32000 / 1536 = 20.8 frames, so at least 21 are needed to hold it.
        EXPECT_GT(frames, 20u);
    }
}

// Files of other kinds, the program itself among them, hold no frame that
// can start a stream (an MP4 file is refused as a container, below): the report shows nothing
// accepted, the line says so, and no output is made.
TEST_F(Interop, FilesOfOtherKindsAreRefused)
{
    REQUIRE_READERS();
    const std::string tone = "sine=frequency=440:duration=2:sample_rate=44100";
    tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", tone, "-c:a", "libmp3lame",
          "-y", "in.mp3"});
    tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", tone, "-c:a", "flac", "-y",
          "in.flac"});
    // The program as it ships, without debugging information: that can hold
    // records 128 bytes apart which each open like a header, up to three in
    // a row, which prove nothing.
    tool({"objcopy", "--strip-debug", test::sorvexExecutable(), dir.file("sorvex.bin")});
    test::writeFile(dir.file("random.bin"), noise(1 << 20, 7));
    for (const std::string input : {"in.mp3", "in.flac", "sorvex.bin", "random.bin"}) {
        SCOPED_TRACE(input);
        const RunResult result = test::runSorvex(dir.path(), {input, "out.wav"});
        EXPECT_EQ(255, result.status);
        const std::string head = test::converting(input, "out.wav") + "Reading statistics in " +
                                 input +
                                 "\r\nSampling Rate = 0 / Total Valid Frame Size = 0\r\n"
                                 "Average Bitrate = 0 (8 x 0)\r\nSample number = 0\r\n"
                                 "FrameNumber = ";
        const std::string tail = "\r\nNo AC3 frame found in '" + input + "'\r\n";
        EXPECT_EQ(head, result.out.substr(0, head.size()));
        ASSERT_GE(result.out.size(), head.size() + tail.size());
        EXPECT_EQ(tail, result.out.substr(result.out.size() - tail.size()));
        const std::string count =
            result.out.substr(head.size(), result.out.size() - head.size() - tail.size());
        EXPECT_EQ(std::string::npos, count.find_first_not_of("0123456789")) << count;
        EXPECT_FALSE(test::fileExists(dir.file("out.wav")));
    }
}

// Containers, whose frames a walk would turn into garbage, are refused: the
// line, status 255 and no output; at byte 0, and cut anywhere or after
// bytes that are none of theirs. The track taken out as the line says, into
// a file or through a pipe, is the stream.
TEST_F(Interop, ContainersAreRefused)
{
    REQUIRE_READERS();
    encode("low.ac3", "stereo", 48000, 32);
    encode("high.ac3", "5.1", 48000, 448);
    wrap("high.ac3", "own.wav");
    const std::vector<std::string> copyHigh = {"-i", "high.ac3", "-c", "copy"};
    const std::vector<std::string> twoTracks = {"-i", "high.ac3", "-i", "low.ac3", "-map",
                                                "0",  "-map",     "1",  "-c",      "copy"};
    const auto with = [&](std::vector<std::string> args, std::vector<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct Made {
        const char* name;
        std::vector<std::string> ffmpeg; // the arguments before the output name
    };
    const Made made[] = {
        {"low.ts", {"-i", "low.ac3", "-c", "copy", "-f", "mpegts"}},
        {"high.ts", with(copyHigh, {"-f", "mpegts"})},
        {"high.m2ts", with(copyHigh, {"-f", "mpegts", "-mpegts_m2ts_mode", "1"})},
        {"one.mkv", copyHigh},
        {"two.mkv", twoTracks},
        {"high.mp4", copyHigh},
        {"two.mp4", twoTracks},
        {"aac.m4a",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-c:a", "aac"}},
        {"high.avi", copyHigh},
        {"two.avi", twoTracks},
        {"high.vob", with(copyHigh, {"-f", "vob"})},
        {"ac3.wav", with(copyHigh, {"-f", "wav"})},
        {"pcm.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000"}},
    };
    for (const Made& m : made) {
        tool(with(with({"ffmpeg", "-nostdin", "-v", "error"}, m.ffmpeg), {"-y", m.name}));
    }
    // DVB's form, which ffmpeg reads but does not write: 16 bytes of
    // Reed-Solomon parity after each packet.
    const Bytes ts = test::readFile(dir.file("high.ts"));
    ASSERT_EQ(0u, ts.size() % 188);
    Bytes parity;
    for (std::size_t at = 0; at < ts.size(); at += 188) {
        parity = test::concat({parity,
                               Bytes(ts.begin() + static_cast<std::ptrdiff_t>(at),
                                     ts.begin() + static_cast<std::ptrdiff_t>(at + 188)),
                               noise(16, static_cast<unsigned>(at))});
    }
    test::writeFile(dir.file("high204.ts"), parity);
    // M2TS whose arrival clock stands at 0x0B77xxxx: each packet opens like
    // a frame's sync word.
    Bytes clock = test::readFile(dir.file("high.m2ts"));
    ASSERT_EQ(0u, clock.size() % 192);
    for (std::size_t at = 0; at < clock.size(); at += 192) {
        clock[at] = 0x0B;
        clock[at + 1] = 0x77;
    }
    test::writeFile(dir.file("clock.m2ts"), clock);

    struct Case {
        const char* source;
        std::size_t cut;    // its first bytes left out
        std::size_t before; // bytes of junk put before the rest
        const char* kind;
    };
    const Case cases[] = {
        // Transport streams at 32 and 448 kbit/s, and in DVB's packets.
        {"low.ts", 0, 0, "MPEG-TS"},
        {"low.ts", 100, 0, "MPEG-TS"},
        {"low.ts", 0, 100, "MPEG-TS"},
        {"high.ts", 0, 0, "MPEG-TS"},
        {"high.ts", 100, 0, "MPEG-TS"},
        {"high.ts", 0, 100, "MPEG-TS"},
        {"high204.ts", 0, 0, "MPEG-TS"},
        {"high204.ts", 100, 0, "MPEG-TS"},
        // Blu-ray's, cut within the arrival time and within a packet.
        {"high.m2ts", 0, 0, "M2TS"},
        {"high.m2ts", 4, 0, "M2TS"},
        {"high.m2ts", 1000, 0, "M2TS"},
        {"clock.m2ts", 0, 0, "M2TS"},
        {"clock.m2ts", 1000, 0, "M2TS"},
        // A DVD's, cut within its first pack and within its second.
        {"high.vob", 0, 0, "MPEG-PS"},
        {"high.vob", 1000, 0, "MPEG-PS"},
        {"high.vob", 2053, 0, "MPEG-PS"},
        // Files of two tracks, which a walk would interleave.
        {"one.mkv", 0, 0, "Matroska"},
        {"two.mkv", 0, 0, "Matroska"},
        {"two.mkv", 0, 100, "Matroska"},
        {"high.mp4", 0, 0, "MP4"},
        {"two.mp4", 0, 100, "MP4"},
        {"aac.m4a", 0, 0, "MP4"},
        {"high.avi", 0, 0, "AVI"},
        {"two.avi", 0, 100, "AVI"},
        // A WAV file of sorvex's, and ffmpeg's of AC-3 and of PCM.
        {"own.wav", 0, 0, "WAV"},
        {"ac3.wav", 0, 1, "WAV"},
        {"pcm.wav", 0, 1, "WAV"},
    };
    const auto refusal = [](const std::string& name, const char* kind) {
        return test::converting(name, "out.wav") + "Reading statistics in " + name +
               "\r\nInput file '" + name + "' is a container (" + kind +
               "): take its AC-3 track out first\r\n";
    };
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(c.cut) + "-" + std::to_string(c.before) + "-" + c.source;
        SCOPED_TRACE(name);
        const Bytes source = test::readFile(dir.file(c.source));
        ASSERT_GT(source.size(), c.cut);
        test::writeFile(dir.file(name),
                        test::concat({test::junk(c.before),
                                      Bytes(source.begin() + static_cast<std::ptrdiff_t>(c.cut),
                                            source.end())}));
        const RunResult result = test::runSorvex(dir.path(), {name, "out.wav"});
        EXPECT_EQ(refusal(name, c.kind), result.out);
        EXPECT_EQ(255, result.status);
        EXPECT_FALSE(test::fileExists(dir.file("out.wav")));
        std::filesystem::remove(dir.file("out.wav")); // should a row fail
    }
    tool({"ffmpeg", "-nostdin", "-v", "error", "-i", "two.mkv", "-map", "0:a:1", "-c", "copy", "-f",
          "ac3", "-y", "track.ac3"});
    EXPECT_BYTES_EQ(test::readFile(dir.file("low.ac3")), test::readFile(dir.file("track.ac3")));
    wrap("track.ac3", "track.wav");
    tool({"sh", "-c",
          "ffmpeg -nostdin -v error -i two.mkv -map 0:a:1 -c copy -f ac3 - | \"$0\" /dev/stdin "
          "piped.wav >/dev/null",
          test::sorvexExecutable()});
    EXPECT_BYTES_EQ(test::readFile(dir.file("track.wav")), test::readFile(dir.file("piped.wav")));
}

// What only looks like a container converts: a stream after a tag or junk
// (the transport packets' sync byte among it), a stream with a WAV file
// after it, and streams whose own constant header bytes put 0x47 at the
// start of every 192 or 188 bytes. The WAV holds the stream alone.
TEST_F(Interop, LookalikesOfContainersConvert)
{
    REQUIRE_READERS();
    encode("stereo.ac3", "stereo", 48000, 448);
    const Bytes stereo = test::readFile(dir.file("stereo.ac3"));
    ASSERT_EQ(32u * 1792, stereo.size());
    tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=1:sample_rate=48000", "-y", "pcm.wav"});
    // Karaoke (bsmod 7) beside bsid 8 at 48 kbit/s: byte 5 of every
    // 192-byte frame is 0x47.
    tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=1:sample_rate=48000", "-ac", "2", "-c:a", "ac3", "-b:a",
          "48k", "-audio_service_type", "ka", "-y", "karaoke.ac3"});
    const Bytes karaoke = test::readFile(dir.file("karaoke.ac3"));
    ASSERT_EQ(32u * 192, karaoke.size());
    for (std::size_t at = 0; at < karaoke.size(); at += 192) {
        ASSERT_EQ(0x47, karaoke[at + 5]) << at;
    }
    // E-AC-3 of one block at 44.1 kHz, 3/0 with LFE: byte 4 is 0x47, in
    // frames of 188 bytes and of 192, where M2TS has it from byte 0.
    const Bytes oneBlock = test::repeatFrame(test::eac3Frame({0, 0, 1, 0, 188}, 3, true), 64);
    const Bytes oneBlock192 = test::repeatFrame(test::eac3Frame({0, 0, 1, 0, 192}, 3, true), 64);
    ASSERT_EQ(0x47, oneBlock[4]);
    ASSERT_EQ(0x47, oneBlock192[4]);
    // An ID3v2.4 tag of 32 KiB, its size in 7-bit bytes: a picture of
    // noise.
    const Bytes tag =
        test::concat({{'I', 'D', '3', 4, 0, 0, 0x01, 0x7F, 0x7F, 0x76}, noise(32758, 1)});
    ASSERT_EQ(32768u, tag.size());

    const test::WavFields karaokeFields{2, 48000, 6000, 192, 0x3, 32 * 1536};
    // 188 bytes for 256 samples at 44100 a second: 259087.5 bit/s, 32385
    // bytes.
    const test::WavFields oneBlockFields{4, 44100, 32385, 188, 0xF, 64 * 256, 256, true};
    // 192 bytes: 264600 bit/s, 33075 bytes.
    const test::WavFields oneBlock192Fields{4, 44100, 33075, 192, 0xF, 64 * 256, 256, true};
    struct Case {
        const char* name;
        Bytes before;
        const Bytes& stream;
        Bytes after;
        test::WavFields fields;
        test::Report report;
    };
    const test::WavFields stereoFields = test::stereo448(32);
    const test::Report stereoReport{48000, 57344, 448000, 49152, 32};
    const Case cases[] = {
        {"tag.ac3", tag, stereo, {}, stereoFields, stereoReport},
        // The noise holds one header, which is counted and left out.
        {"noise.ac3",
         noise(64 << 10, 2),
         stereo,
         {},
         stereoFields,
         {48000, 57344, 448000, 49152, 33}},
        {"sync.ac3", {0x47, 0x47, 0x47}, stereo, {}, stereoFields, stereoReport},
        // A WAV file after the stream's first frame is no container's start.
        {"wav.ac3", {}, stereo, test::readFile(dir.file("pcm.wav")), stereoFields, stereoReport},
        {"karaoke.ac3", {}, karaoke, {}, karaokeFields, {48000, 6144, 48000, 49152, 32}},
        {"oneblock.eac3",
         {},
         oneBlock,
         {},
         oneBlockFields,
         {44100, 64 * 188, 259087, 64 * 256, 64}},
        {"oneblock192.eac3",
         {},
         oneBlock192,
         {},
         oneBlock192Fields,
         {44100, 64 * 192, 264600, 64 * 256, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir.file(c.name), test::concat({c.before, c.stream, c.after}));
        const RunResult result = test::runSorvex(dir.path(), {c.name, "out.wav"});
        EXPECT_EQ(test::conversion(c.name, "out.wav", c.report), result.out);
        EXPECT_EQ(0, result.status);
        EXPECT_BYTES_EQ(test::expectedWav(c.fields, c.stream), test::readFile(dir.file("out.wav")));
    }
}

// A stream past 2^32 samples (24.9 hours of 128-byte frames, 358 MB) is an
// RF64 file, the same bytes from a file (one pass, its data moved on for the
// larger headers), through a pipe (the same) and into standard output (the
// headers first). ffprobe, mediainfo and mpv take its duration from ds64,
// and mpv decodes its end as ffmpeg does.
TEST_F(Interop, Rf64PastTheLast32BitSampleCount)
{
    REQUIRE_READERS();
    SKIP_UNLESS_INSTALLED(test::onPath("mpv"), "mpv is not on PATH");
    SKIP_UNLESS(test::freeSpace(dir.path()) >= 1500000000, "needs 1.5 GB free in " << dir.path());
    // Mono at 32 kbit/s: one second is 32 frames of 128 bytes, and 87382 of
    // them 2796224 frames, 4295000064 samples.
    tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=1:sample_rate=48000", "-ac", "1", "-c:a", "ac3", "-b:a",
          "32k", "second.ac3"});
    const Bytes second = test::readFile(dir.file("second.ac3"));
    ASSERT_EQ(32u * 128u, second.size());
    test::writeRepeated(dir.file("big.ac3"), second, 87382);
    const std::string sorvex = test::sorvexExecutable();
    tool({sorvex, "big.ac3", "file.wav"});
    tool({"sh", "-c", "cat big.ac3 | \"$0\" /dev/stdin piped.wav", sorvex});
    tool({"sh", "-c", "\"$0\" big.ac3 /dev/stdout > stdout.wav", sorvex});

    std::FILE* wav = std::fopen(dir.file("file.wav").c_str(), "rb");
    ASSERT_NE(nullptr, wav);
    Bytes header(test::Rf64HeaderSize);
    EXPECT_EQ(header.size(), std::fread(header.data(), 1, header.size(), wav));
    std::fclose(wav);
    // Mono (front centre) at 48 kHz, 4000 bytes a second in 128-byte frames.
    EXPECT_BYTES_EQ(test::expectedRf64Header({1, 48000, 4000, 128, 0x4, 4295000064}, 357916672),
                    header);
    tool({"cmp", "-i", std::to_string(test::Rf64HeaderSize) + ":0", "file.wav", "big.ac3"});
    for (const char* other : {"piped.wav", "stdout.wav"}) {
        SCOPED_TRACE(other);
        tool({"cmp", "file.wav", other});
        std::filesystem::remove(dir.file(other));
    }
    std::filesystem::remove(dir.file("big.ac3"));

    EXPECT_EQ("ac3,48000,1,4295000064,89479.168000",
              probe("file.wav", "codec_name,sample_rate,channels,duration_ts,duration"));
    EXPECT_EQ("1|48000|89479168",
              trimmed(tool({"mediainfo", "--Inform=Audio;%Channel(s)%|%SamplingRate%|%Duration%",
                            "file.wav"})
                          .out));
    EXPECT_EQ("89479.168000",
              trimmed(tool({"mpv", "--no-config", "--msg-level=all=no,term-msg=info", "--ao=null",
                            "--length=0.1", "--term-playing-msg=${=duration}", "file.wav"})
                          .out));
    // The last 1.168 seconds: 56064 samples of one float each.
    tool({"mpv", "--no-config", "--really-quiet", "--ao=pcm", "--ao-pcm-file=mpv-end.pcm",
          "--ao-pcm-waveheader=no", "--audio-format=float", "--start=89478", "file.wav"});
    tool({"ffmpeg", "-nostdin", "-v", "error", "-ss", "89478", "-i", "file.wav", "-f", "f32le",
          "-y", "ffmpeg-end.pcm"});
    const Bytes end = test::readFile(dir.file("mpv-end.pcm"));
    EXPECT_EQ(56064u * 4, end.size());
    EXPECT_BYTES_EQ(test::readFile(dir.file("ffmpeg-end.pcm")), end);
}

// sorvex.exe, the Windows build, run under wine on the example stream:
// the same console lines and the same file as this build, which ffmpeg
// decodes as the stream. SORVEX_WINDOWS_EXE names the executable.
TEST_F(Interop, WindowsBuildWritesTheSameFile)
{
    REQUIRE_READERS();
    const char* executable = std::getenv("SORVEX_WINDOWS_EXE");
    SKIP_UNLESS_INSTALLED(executable != nullptr && test::onPath("wine"),
                          "set SORVEX_WINDOWS_EXE to a sorvex.exe, with wine on PATH");
    test::writeFile(dir.file("in.ac3"), test::readFile(SORVEX_EXAMPLE));
    // A directory of its own lets both builds be given the same names. The console lines repeat
    // those names, so different ones would make the comparison of the outputs fail.
    std::filesystem::create_directory(dir.file("windows"));
    test::writeFile(dir.file("windows/in.ac3"), test::readFile(SORVEX_EXAMPLE));
    const RunResult linux = test::runSorvex(dir.path(), {"in.ac3", "out.wav"});
    ASSERT_EQ(0, linux.status) << linux.out;
    const RunResult windows =
        test::run(dir.file("windows"), {"wine", executable, "in.ac3", "out.wav"});
    EXPECT_EQ(0, windows.status) << windows.err;
    EXPECT_EQ(linux.out, windows.out);
    EXPECT_BYTES_EQ(test::readFile(dir.file("out.wav")),
                    test::readFile(dir.file("windows/out.wav")));
    EXPECT_BYTES_EQ(decode("in.ac3"), decode("windows/out.wav"));
}

} // namespace
} // namespace sorvex
