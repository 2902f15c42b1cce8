// The conversion against the stream rule's model (support/RuleModel): on
// damaged streams built by hand and on thousands built at random, the
// report and the WAV's frames are the model's, read by position in one pass
// through the usual buffer, in two passes through the smallest, and once
// as from a pipe.
#include "convert/Conversion.h"

#include "ac3/Ac3Reader.h"
#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/RecordingConsole.h"
#include "support/RuleModel.h"
#include "support/StreamDoubles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace sorvex {
namespace {

using test::Bytes;
using test::concat;
using test::repeatFrame;

// The frame with the bits of mask flipped in its byte at.
Bytes flip(Bytes frame, std::size_t at, std::uint8_t mask)
{
    // The frame comes in by value, so the shared constants stay as they are. The check words are
    // not set anew, and at must lie inside the frame.
    frame[at] ^= mask;
    return frame;
}

// The first count bytes of the frame.
Bytes cut(Bytes frame, std::size_t count)
{
    // A count above the frame's size would pad it with zeros instead of cutting it. The callers
    // here stay at or below the size.
    frame.resize(count);
    return frame;
}

// The frame with part written over it from its byte at, as far as it goes.
Bytes implant(Bytes frame, std::size_t at, const Bytes& part)
{
    // The second condition keeps the frame's length as it was: a 1792-byte part written at byte
    // 100 of a 128-byte frame leaves only its first 28 bytes there.
    for (std::size_t i = 0; i < part.size() && at + i < frame.size(); ++i) {
        frame[at + i] = part[i];
    }
    return frame;
}

// Pseudo-random bytes from seed, a sync word among them every few dozen,
// so that false headers of any kind abound.
Bytes noise(std::size_t count, std::uint32_t seed)
{
    Bytes bytes(count);
    // The products wrap at 32 bits by the rules of unsigned arithmetic, so a seed gives the same
    // bytes on every platform, and a recipe that names it can be built again.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // The byte comes from the top of the state, because the low bits of such a generator
        // repeat after far fewer steps.
        bytes[i] = static_cast<std::uint8_t>(state >> 24);
        // The low six bits take each of their 64 values once in 64 steps, as the increment is odd
        // and the multiplier is 1 modulo 4. One step in 64 therefore writes a sync word, and as
        // that step fills two bytes, sync words start 65 bytes apart. The bound on i leaves room
        // for the second byte.
        if (i + 1 < count && (state & 0x3F) == 0) {
            bytes[i] = 0x0B;
            // Moving i on here keeps the loop from overwriting 0x77 with its next byte.
            bytes[++i] = 0x77;
        }
    }
    return bytes;
}

const ConversionSettings onePass{/*copyWholeFile=*/true, ConversionSettings::Passes::Fewest};
const ConversionSettings twoPasses{/*copyWholeFile=*/true, ConversionSettings::Passes::Two};

// The five fields as one text, so that a single comparison covers them and a mismatch can print
// both sides. The average bitrate is not among them; a field added here must also be set from the
// model in differenceFromModel, or every input would differ.
std::string reportText(const ConversionReport& report)
{
    std::ostringstream text;
    text << "rate " << report.sampleRate << ", bytes " << report.totalValidFrameSize << ", samples "
         << report.sampleCount << ", frames met " << report.frameCount << ", left out "
         << report.framesLeftOut;
    return text.str();
}

// How the conversion of the input in dir's file in, read as way says,
// differs from what the model says of it; empty when it does not.
std::string differenceFromModel(const test::TempDir& dir, const Bytes& input,
                                const test::RuleVerdict& model, int way)
{
    // The caller has already written the input under this name; the name here and in
    // differencesFromModel must stay the same.
    const std::string in = dir.file("in.ac3");
    const std::string out = dir.file("out.wav");
    std::unique_ptr<Ac3Reader> reader;
    if (way == 0) {
        reader = std::make_unique<Ac3Reader>(in, StdioFile::ModeRead, InputView::DefaultBufferSize);
    } else if (way == 1) {
        reader = std::make_unique<Ac3Reader>(in, StdioFile::ModeRead, InputView::MinimumBufferSize);
    } else {
        reader = std::make_unique<test::ReadOnceReader>(in, InputView::MinimumBufferSize);
    }
    test::RecordingObserver observer;
    const ConversionResult result = convert(*reader, out, way == 1 ? twoPasses : onePass, observer);
    // A missing output counts as an empty one, which is what the check for a refused input looks
    // for below.
    const Bytes wav = test::fileExists(out) ? test::readFile(out) : Bytes{};
    // Removed before the next way runs, so that an output left by this one cannot pass for the
    // next one's. Where no file was made, remove just returns false.
    std::filesystem::remove(out);

    ConversionReport expected;
    expected.sampleRate = model.sampleRate;
    expected.totalValidFrameSize = model.bytes;
    expected.sampleCount = model.samples;
    expected.frameCount = model.framesMet;
    expected.framesLeftOut = model.framesLeftOut;
    // Indexed by way, so the order must follow the choice of reader above.
    const char* const ways[] = {"one pass, 1 MiB", "two passes, 128 KiB", "read once, 128 KiB"};
    std::string found;
    const std::string told = reportText(observer.report);
    // Compared before the outcome is looked at, so the report has to agree with the model for a
    // refused input too.
    if (told != reportText(expected)) {
        found += "report: " + told + " instead of " + reportText(expected) + "; ";
    }
    // Refusal takes both the right failure and no output bytes; an output file left with something
    // in it counts as a difference.
    if (model.refused) {
        if (result.failure != Failure::NoFrame || !wav.empty()) {
            found += "not refused as holding no frame; ";
        }
    } else if (result.failure) {
        found += "failed (" + std::to_string(static_cast<int>(*result.failure)) + "); ";
    } else {
        // An output shorter than its headers would put the start of the data past its end. The
        // minimum makes the data empty instead, and the comparison below then tells of the missing
        // frames. The headers themselves are skipped, not compared.
        const auto headers =
            static_cast<std::ptrdiff_t>(std::min(wav.size(), test::RiffHeaderSize));
        const Bytes data(wav.begin() + headers, wav.end());
        const std::string frames =
            test::firstDifference(test::keptBytes(model, input.data()), data);
        if (!frames.empty()) {
            found += "frames: " + frames + "; ";
        }
    }
    // The way is named only where something was found, because callers take an empty text to mean
    // agreement.
    return found.empty() ? found : std::string(ways[way]) + ": " + found;
}

// The differences of every way of reading the input from the model.
std::string differencesFromModel(const test::TempDir& dir, const Bytes& input,
                                 const test::RuleVerdict& model)
{
    test::writeFile(dir.file("in.ac3"), input);
    std::string found;
    // Every way runs even after one has differed, so the text shows whether a difference belongs
    // to one way of reading or to all three.
    for (int way = 0; way < 3; ++way) {
        found += differenceFromModel(dir, input, model, way);
    }
    return found;
}

// These constants must stay above the palette, which copies them: objects at namespace scope in
// one source file are initialised in the order they are defined.
const Bytes stereo = test::ac3Frame(test::k48k448); // 1792 bytes
// Of stereo's rate and size, so that its first 7 bytes and 1785 bytes of junk make up the 1792
// bytes its header claims, and the claimed end falls on the next frame.
const Bytes surround = test::ac3Frame(test::k48k448, 7, true);
const Bytes rate32 = test::ac3Frame(test::k32k640); // 3840 bytes
const Bytes rate44 = test::ac3Frame(test::k44k384Odd);
const Bytes small48 = test::ac3Frame(test::k48k32); // 128 bytes
const Bytes eac3 = test::eac3Frame({0, 0, 0, 3, 256});
const Bytes dependent = test::eac3Frame({1, 0, 0, 3, 128});

// Where a row leaves its counts to the model alone.
constexpr std::size_t byModel = ~std::size_t{0};

// Rows whose kept frames and left-out count are worked out by hand, besides
// the model's whole verdict.
TEST(StreamRuleModel, DamagedStreams)
{
    struct Case {
        const char* what;
        Bytes input;
        // A frame can be in neither count: with acmod flipped in the first of 20 frames, 19 are
        // kept and none is left out. The left-out count is for frames met that are not of the
        // stream kept, such as the 3 of another rate between two runs of 10.
        std::size_t kept;
        std::size_t leftOut;
    };
    // Some rows depend on exact sizes. The rate32 header claims 3840 bytes; with 249 bytes of junk
    // after its 7, that end lies 256 + 2 * 1792 bytes on, at the start of the third stereo frame.
    // Flipping bit 0 of byte 2 in a 256-byte E-AC-3 frame raises its size field from 127 to 383,
    // which means 384 words or 768 bytes: the frame swallows the two after it, and 18 of 20 are
    // kept.
    const Case cases[] = {
        {"clean", repeatFrame(stereo, 20), 20, 0},
        {"acmod flipped in the first frame",
         concat({flip(stereo, 6, 0x20), repeatFrame(stereo, 19)}), 19, 0},
        {"lfeon flipped in the first frame",
         concat({flip(stereo, 6, 0x04), repeatFrame(stereo, 19)}), 19, 0},
        {"acmod flipped in the first E-AC-3 frame",
         concat({flip(eac3, 4, 0x02), repeatFrame(eac3, 19)}), 19, 0},
        {"fscod flipped mid-stream",
         concat({repeatFrame(stereo, 10), flip(stereo, 4, 0x40), repeatFrame(stereo, 9)}), 19, 0},
        {"a smaller frame size mid-stream",
         concat({repeatFrame(stereo, 10), flip(stereo, 4, 0x02), repeatFrame(stereo, 9)}), 20, 0},
        {"a reserved frame size mid-stream",
         concat({repeatFrame(stereo, 10), flip(stereo, 4, 0x20), repeatFrame(stereo, 9)}), 19, 0},
        {"a larger E-AC-3 frame size over two frames, followed",
         concat({repeatFrame(eac3, 10), flip(eac3, 2, 0x01), repeatFrame(eac3, 9)}), 18, 0},
        {"a payload bit flipped mid-stream",
         concat({repeatFrame(stereo, 10), test::damaged(stereo), repeatFrame(stereo, 9)}), 20, 0},
        {"a cut frame mid-stream",
         concat({repeatFrame(stereo, 10), cut(stereo, 1000), repeatFrame(stereo, 10)}), 20, 0},
        {"a frame one byte short, the next inside its claimed end",
         concat({repeatFrame(stereo, 3), cut(stereo, 1791), repeatFrame(stereo, 5)}), 8, 0},
        {"a cut frame at the end", concat({repeatFrame(stereo, 10), cut(stereo, 1000)}), 11, 0},
        {"junk with a false header",
         concat({test::junk(300), cut(stereo, 7), test::junk(300), repeatFrame(stereo, 10)}), 10,
         0},
        {"a stray frame of another rate before", concat({rate32, repeatFrame(stereo, 20)}), 20, 1},
        {"a stray E-AC-3 frame before", concat({eac3, repeatFrame(stereo, 20)}), 20, 1},
        {"frames of another rate between",
         concat({repeatFrame(stereo, 10), repeatFrame(rate32, 3), repeatFrame(stereo, 10)}), 20, 3},
        {"frames of another rate after", concat({repeatFrame(stereo, 10), repeatFrame(rate44, 5)}),
         10, 5},
        {"a longer second stream", concat({repeatFrame(stereo, 5), repeatFrame(rate44, 20)}), 20,
         5},
        {"a longer E-AC-3 stream after AC-3",
         concat({repeatFrame(stereo, 5), repeatFrame(eac3, 30)}), 30, 5},
        {"a longer AC-3 stream after E-AC-3",
         concat({repeatFrame(eac3, 5), repeatFrame(stereo, 30)}), 30, 5},
        {"equal times: the first kept", concat({repeatFrame(stereo, 10), repeatFrame(eac3, 10)}),
         10, 10},
        {"an AC-3 core with an E-AC-3 extension",
         repeatFrame(concat({stereo, test::eac3Frame({1, 0, 0, 3, 256})}), 10), 10, 10},
        {"E-AC-3 with a dependent substream", repeatFrame(concat({eac3, dependent}), 10), 20, 0},
        {"E-AC-3 whose first independent frame is damaged",
         concat({test::damaged(eac3), dependent, repeatFrame(concat({eac3, dependent}), 9)}), 20,
         0},
        {"a false header of another rate ending on a frame, mid-stream",
         concat(
             {repeatFrame(stereo, 10), cut(rate32, 7), test::junk(249), repeatFrame(stereo, 10)}),
         20, 0},
        {"a false header of another rate ending on a frame, first",
         concat({cut(rate32, 7), test::junk(249), repeatFrame(stereo, 10)}), 10, 0},
        {"junk with a same-rate header ending on the stream",
         concat({cut(surround, 7), test::junk(1785), repeatFrame(stereo, 10)}), 10, 0},
        {"a damaged frame with a frame of another kind inside",
         concat({repeatFrame(stereo, 5), cut(stereo, 500), cut(stereo, 7), eac3, test::junk(1100),
                 repeatFrame(stereo, 5)}),
         11, 0},
        {"a damaged first frame before bent sync words",
         concat({test::damaged(stereo), repeatFrame(flip(stereo, 1, 0x01), 3),
                 repeatFrame(stereo, 5)}),
         5, 0},
        // Written as gathered pieces: a short one, then one past 32 KiB.
        {"a frame, then a longer run of other frames",
         concat({surround, test::junk(1), repeatFrame(stereo, 19)}), 20, 0},
        {"two streams past the smallest window",
         concat({repeatFrame(stereo, 60), test::junk(333), repeatFrame(rate44, 90)}), 90, 60},
        {"damage past the smallest window",
         concat(
             {repeatFrame(stereo, 80), cut(stereo, 1000), noise(5000, 1), repeatFrame(stereo, 10)}),
         byModel, 0},
        {"noise alone", noise(20000, 2), byModel, byModel},
        {"nothing", {}, 0, 0},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::RuleVerdict model = test::ruleVerdict(c.input.data(), c.input.size());
        // The hand-worked counts test the model itself, so an error it shares with the conversion
        // still shows. The kept field decides alone: where it holds byModel, the row's left-out
        // count is not looked at either.
        if (c.kept != byModel) {
            EXPECT_EQ(c.kept, model.frames.size());
            EXPECT_EQ(c.leftOut, model.framesLeftOut);
        }
        EXPECT_EQ("", differencesFromModel(dir, c.input, model));
    }
}

// The frames the generator builds inputs of, by the names its recipes give.
struct Named {
    // Must be the very expression that builds the frame, since recipes quote it as code to be
    // pasted into a row of the test above.
    const char* name;
    Bytes frame;
};
// The generator picks some entries by index: 0 and 3 for long runs, and 7, 8 and 13 as partners.
// New entries belong at the end, and even there they change what the seeds build, because the
// number of entries goes into the draws.
const Named palette[] = {
    {"stereo", stereo},
    {"surround", surround},
    {"rate32", rate32},
    {"rate44", rate44},
    {"small48", small48},
    {"ac3Frame(k48k32, 2, false, 9)", test::ac3Frame(test::k48k32, 2, false, 9)}, // 24 kHz
    {"eac3", eac3},
    {"dependent", dependent},
    {"eac3Frame({0, 1, 0, 3, 128})", test::eac3Frame({0, 1, 0, 3, 128})}, // substream 1
    {"eac3Frame({0, 0, 2, 3, 512})", test::eac3Frame({0, 0, 2, 3, 512})}, // 32 kHz
    {"eac3Frame({0, 0, 3, 0, 200})", test::eac3Frame({0, 0, 3, 0, 200})}, // 24 kHz
    {"eac3Frame({0, 0, 0, 3, 256}, 7, true)", test::eac3Frame({0, 0, 0, 3, 256}, 7, true)},
    {"eac3Frame({0, 0, 0, 0, 64})", test::eac3Frame({0, 0, 0, 0, 64})}, // one block
    {"eac3Frame({1, 0, 0, 3, 256})", test::eac3Frame({1, 0, 0, 3, 256})},
};
constexpr std::size_t paletteSize = sizeof palette / sizeof palette[0];

// Inputs built at random from frames of the palette, whole or damaged, junk
// and noise, each with the fixture expression that builds it.
class InputGenerator {
public:
    explicit InputGenerator(std::uint32_t seed) : random(seed) {}

    void build(Bytes& input, std::string& recipe)
    {
        input.clear();
        recipe = "concat({";
        const std::uint32_t pieces = 1 + below(6);
        for (std::uint32_t i = 0; i < pieces; ++i) {
            Bytes bytes;
            std::string text;
            piece(bytes, text);
            input.insert(input.end(), bytes.begin(), bytes.end());
            recipe += (i == 0 ? "" : ", ") + text;
        }
        recipe += "})";
    }

private:
    // Taken by remainder, not through a standard distribution, whose results differ between
    // libraries, while the engine's sequence is fixed by the standard. The count must not be zero.
    std::uint32_t below(std::uint32_t count) { return random() % count; }

    void piece(Bytes& bytes, std::string& text)
    {
        // Drawn before the kind of piece, so junk and noise use up a draw for it too. Adding,
        // dropping or reordering draws changes the input of every seed.
        const Named& named = palette[below(paletteSize)];
        switch (below(10)) {
        case 0:
        case 1:
        case 2: {
            // One time in four the run may reach 30 frames, otherwise 6, so that now and then one
            // stream clearly outlasts the others.
            const std::uint32_t count = 1 + below(below(4) == 0 ? 30 : 6);
            bytes = repeatFrame(named.frame, count);
            text = "repeatFrame(" + std::string(named.name) + ", " + std::to_string(count) + ")";
            break;
        }
        case 3: {
            // A core or an independent substream with the frames that go
            // with it.
            // dependent, substream 1, an extension of 256 bytes
            constexpr std::size_t partners[] = {7, 8, 13};
            // The first frame of the pair can be any of the palette, so odd pairs come up as well,
            // such as a dependent frame followed by another.
            const Named& with = palette[partners[below(3)]];
            const std::uint32_t count = 1 + below(12);
            bytes = repeatFrame(concat({named.frame, with.frame}), count);
            text = "repeatFrame(concat({" + std::string(named.name) + ", " + with.name + "}), " +
                   std::to_string(count) + ")";
            break;
        }
        case 4: {
            // May be zero; the piece is then empty, but the recipe still names it.
            const std::uint32_t count = below(3000);
            const auto seed = static_cast<std::uint8_t>(below(256));
            bytes = test::junk(count, seed);
            text = "junk(" + std::to_string(count) + ", " + std::to_string(seed) + ")";
            break;
        }
        case 5: {
            const std::uint32_t count = below(3000);
            const std::uint32_t seed = below(1000);
            bytes = noise(count, seed);
            text = "noise(" + std::to_string(count) + ", " + std::to_string(seed) + ")";
            break;
        }
        case 6:
            if (below(3) == 0) {
                // Past the smallest window.
                const Named& big = palette[below(2) == 0 ? 0 : 3];
                // 60 to 119 frames, which for the stereo frame is at least 107520 bytes.
                const std::uint32_t count = 60 + below(60);
                bytes = repeatFrame(big.frame, count);
                text = "repeatFrame(" + std::string(big.name) + ", " + std::to_string(count) + ")";
                break;
            }
            // The two draws in three that make no long run become damage, beside those of 7 to 9.
            [[fallthrough]];
        default:
            damage(named, bytes, text);
            break;
        }
    }

    void damage(const Named& named, Bytes& bytes, std::string& text)
    {
        const Bytes& frame = named.frame;
        const std::string name = named.name;
        // Exactly one bit is set, from 1 to 128, so a flip always changes the byte. It is drawn
        // even for the kinds of damage that do not use it.
        const auto mask = static_cast<std::uint8_t>(1u << below(8));
        const std::string maskText = std::to_string(mask);
        switch (below(8)) {
        case 6:
        case 7: {
            // A frame or a header inside it, the check words set anew or not.
            const Named& inside = palette[below(paletteSize)];
            const bool whole = below(2) == 0;
            // From byte 7 to the last one, which leaves the outer frame's first seven bytes
            // intact; whatever of the part does not fit is dropped by implant.
            const std::uint32_t at = 7 + below(static_cast<std::uint32_t>(frame.size()) - 7);
            const Bytes part = whole ? inside.frame : cut(inside.frame, 7);
            const std::string partText =
                whole ? std::string(inside.name) : "cut(" + std::string(inside.name) + ", 7)";
            text = "implant(" + name + ", " + std::to_string(at) + ", " + partText + ")";
            bytes = implant(frame, at, part);
            // Drawn apart from the choice of part, so hidden frames and hidden headers both come
            // with and without new check words.
            if (below(2) == 0) {
                bytes = test::withCheckWords(bytes);
                text = "withCheckWords(" + text + ")";
            }
            break;
        }
        case 0: {
            // Bytes 2 to 6, the header's bytes after the sync word.
            const std::uint32_t at = 2 + below(5);
            bytes = flip(frame, at, mask);
            text = "flip(" + name + ", " + std::to_string(at) + ", " + maskText + ")";
            break;
        }
        case 1: {
            const std::uint32_t at = 7 + below(static_cast<std::uint32_t>(frame.size()) - 7);
            bytes = flip(frame, at, mask);
            text = "flip(" + name + ", " + std::to_string(at) + ", " + maskText + ")";
            break;
        }
        case 2:
            bytes = test::damaged(frame);
            text = "damaged(" + name + ")";
            break;
        case 3: {
            // Between 5 bytes and one short of the whole frame, so the cut can fall inside the
            // header as well as in the body.
            const std::uint32_t count = 5 + below(static_cast<std::uint32_t>(frame.size()) - 5);
            bytes = cut(frame, count);
            text = "cut(" + name + ", " + std::to_string(count) + ")";
            break;
        }
        case 4:
            // A header alone, whose claimed frame then runs into whatever piece comes next.
            bytes = cut(frame, 7);
            text = "cut(" + name + ", 7)";
            break;
        default:
            // Only a draw of 5 comes here. Any flipped bit spoils the sync word's second byte; a
            // mask of 1 turns 0x77 into 0x76.
            bytes = flip(frame, 1, mask);
            text = "flip(" + name + ", 1, " + maskText + ")";
            break;
        }
    }

    std::mt19937 random;
};

// Thousands of inputs at random, the same every run: the conversion says
// what the model says of each.
TEST(StreamRuleModel, RandomInputs)
{
    constexpr std::uint32_t inputs = 2000;
    constexpr int shown = 20;
    test::TempDir dir;
    int differing = 0;
    Bytes input;
    std::string recipe;
    for (std::uint32_t seed = 0; seed < inputs; ++seed) {
        // A new generator for each seed, so that one failing input can be built again without
        // those before it.
        InputGenerator(seed).build(input, recipe);
        const test::RuleVerdict model = test::ruleVerdict(input.data(), input.size());
        const std::string found = differencesFromModel(dir, input, model);
        // The count goes up only for inputs that differ, and it goes on past the 20 that are
        // printed, so a widespread failure does not flood the log.
        if (!found.empty() && ++differing <= shown) {
            ADD_FAILURE() << "seed " << seed << ": " << recipe << "\n" << found;
        }
    }
    // Reports the full number, including the inputs that were counted but not printed.
    EXPECT_EQ(0, differing);
}

} // namespace
} // namespace sorvex
