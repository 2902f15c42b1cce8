/*
 * Works out which frames of an input the stream rule keeps, by walking the whole array from frame
 * start to frame start. A first walk from byte 0 takes the first proven frame as its reference and
 * notes frames that could begin a stream of another key. Each new key then gets one walk of its
 * own, starting at such a frame. countOf turns the walks into totals, and ruleVerdict keeps the
 * walk that plays longest. The walks share nothing but the input, which Model points to without
 * owning, so it must outlive the model.
 */
#include "support/RuleModel.h"

#include "ac3/Ac3FrameHeader.h"
#include "support/ReferenceCrc.h"

#include <algorithm>
#include <optional>

namespace sorvex::test {

namespace {

using Kind = Ac3FrameHeader::Kind;

// A frame start needs its synchronization information; its header is
// parsed from at most seven bytes.
constexpr std::uint64_t syncInfoBytes = 5;
constexpr std::uint64_t headerBytes = 7;
// The frames after a frame start that may prove it.
constexpr int chainLength = 3;

// What makes two frames belong to one stream. The channel layout is not part of it, so a stream
// may change its layout without ending.
struct Key {
    Kind kind;
    std::uint16_t sampleRate;

    bool operator==(const Key& other) const
    {
        return kind == other.kind && sampleRate == other.sampleRate;
    }
    bool operator!=(const Key& other) const { return !(*this == other); }
};

Key keyOf(const Ac3FrameHeader& header)
{
    return {header.kind, header.sampleRate};
}

// A frame that adds no samples to the timeline can neither become the reference nor start a
// stream, though it can still match a key and be accepted.
bool eligible(const Ac3FrameHeader& header)
{
    return header.timelineSamples() != 0;
}

// The second header matches the first: valid, and of the first's key.
bool matching(const Ac3FrameHeader& first, const Ac3FrameHeader& second)
{
    return second.valid && keyOf(second) == keyOf(first);
}

// A frame as a walk meets it.
struct Met {
    std::uint64_t start = 0;
    Ac3FrameHeader header;
    // The bytes of the frame that the input holds: less than header.frameSize where the input ends
    // inside it.
    std::uint32_t span = 0;
    bool accepted = false;
    bool checked = false; // rejected, and its check words hold
    bool startsStream = false;
};

struct Walk {
    std::uint64_t start = 0;
    std::optional<Ac3FrameHeader> reference;
    std::vector<Met> met;
};

class Model {
public:
    Model(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    // The header of the frame that starts at p: invalid where none does.
    Ac3FrameHeader header(std::uint64_t p) const
    {
        Ac3FrameHeader parsed;
        // The test of p against size comes first, as size - p is unsigned and would wrap for a p
        // past the end.
        if (p >= size || size - p < syncInfoBytes || data[p] != 0x0B || data[p + 1] != 0x77) {
            return parsed;
        }
        parsed.parse(data + p, static_cast<std::uint32_t>(std::min(headerBytes, size - p)));
        return parsed;
    }
    bool frameStart(std::uint64_t p) const
    {
        // The sync word first: most bytes are not a frame's start.
        return p + 1 < size && data[p] == 0x0B && data[p + 1] == 0x77 && header(p).valid;
    }

    std::uint32_t span(std::uint64_t p, const Ac3FrameHeader& h) const
    {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(h.frameSize, size - p));
    }
    // The comparison is strict: a 768-byte frame at 0 in an input of 768 bytes has nothing after
    // it and is not followed, while checkWords, which allows equality, can still hold for it.
    bool followed(std::uint64_t p, const Ac3FrameHeader& h) const
    {
        return h.frameSize < size - p && frameStart(p + h.frameSize);
    }
    bool checkWords(std::uint64_t p, const Ac3FrameHeader& h) const
    {
        return h.frameSize <= size - p &&
               referenceCheckWordsHold(data + p, h.frameSize, h.kind == Kind::Eac3);
    }
    // Steps by each frame's own size, so the three frames after p must lie back to back and all
    // have h's key.
    bool chain(std::uint64_t p, const Ac3FrameHeader& h) const
    {
        Ac3FrameHeader next[chainLength];
        std::uint64_t at = p;
        std::uint32_t step = h.frameSize;
        for (Ac3FrameHeader& n : next) {
            at += step;
            n = header(at);
            if (!matching(h, n)) {
                return false;
            }
            step = n.frameSize;
        }
        // The first following frame with samples of its own decides alone, by its channel layout;
        // later ones are not asked. If none of the three has samples, the chain proves nothing.
        for (const Ac3FrameHeader& n : next) {
            if (eligible(n)) {
                return n.acmod == h.acmod && n.lfeOn == h.lfeOn;
            }
        }
        return false;
    }
    // Either proof is enough: a frame too near the end for three successors can still be proven by
    // its check words, and one whose check words fail by its chain.
    bool proven(std::uint64_t p, const Ac3FrameHeader& h) const
    {
        return (followed(p, h) && chain(p, h)) || checkWords(p, h);
    }
    // A valid header of the reference's key inside the frame at p, its
    // synchronization information in the input.
    bool headerInside(std::uint64_t p, const Ac3FrameHeader& h, const Ac3FrameHeader& ref) const
    {
        for (std::uint64_t q = p + 1; q < p + h.frameSize && q + syncInfoBytes <= size; ++q) {
            if (matching(ref, header(q))) {
                return true;
            }
        }
        return false;
    }
    // A frame start of the reference's key inside the frame at p that is
    // followed or whose check words hold.
    bool trustedInside(std::uint64_t p, const Ac3FrameHeader& h, const Ac3FrameHeader& ref) const
    {
        for (std::uint64_t q = p + 1; q < p + h.frameSize && q < size; ++q) {
            const Ac3FrameHeader inside = header(q);
            if (matching(ref, inside) && (followed(q, inside) || checkWords(q, inside))) {
                return true;
            }
        }
        return false;
    }
    // Keeps a header with a wrong size from swallowing a real frame. A frame is refused only if
    // all four answers go against it: no frame start follows it, a header of the reference's key
    // lies inside it, its own check words fail, and a frame inside has better evidence.
    bool hidesNothing(std::uint64_t p, const Ac3FrameHeader& h, const Ac3FrameHeader& ref) const
    {
        return followed(p, h) || !headerInside(p, h, ref) || checkWords(p, h) ||
               !trustedInside(p, h, ref);
    }

    // A walk from `from`; with a reference preset at referenceStart, when
    // given one.
    Walk walk(std::uint64_t from, std::optional<Ac3FrameHeader> preset,
              std::uint64_t referenceStart) const
    {
        Walk w;
        w.start = from;
        w.reference = preset;
        std::uint64_t r = referenceStart;
        std::uint64_t search = from;
        for (;;) {
            std::uint64_t p = search;
            while (p < size && !frameStart(p)) {
                ++p;
            }
            if (p >= size) {
                return w;
            }
            Met m;
            m.start = p;
            m.header = header(p);
            m.span = span(p, m.header);
            const Ac3FrameHeader& h = m.header;
            // Until there is a reference, each frame start is a candidate for it. Those turned
            // down stay in met and are not judged again once a reference is found.
            if (!w.reference) {
                m.accepted = eligible(h) && proven(p, h);
                if (m.accepted) {
                    w.reference = h;
                    r = p;
                }
            } else {
                const bool counting = p >= r && matching(*w.reference, h);
                m.accepted = counting && hidesNothing(p, h, *w.reference);
            }
            if (m.accepted) {
                // An accepted frame is stepped over whole, so sync words in its payload are not
                // met: one at 100 with a span of 768 resumes the search at 868. The minimum of 1
                // keeps the loop moving.
                search = p + std::max<std::uint32_t>(m.span, 1);
            } else {
                m.checked = checkWords(p, h);
                // Before there is a reference no frame can qualify here: an eligible one with this
                // evidence would have become the reference itself.
                m.startsStream = w.reference && eligible(h) && keyOf(h) != keyOf(*w.reference) &&
                                 (m.checked || (followed(p, h) && chain(p, h)));
                // A rejected frame is stepped over whole only if its check words hold; otherwise
                // its size means nothing, and the search goes on at the next byte.
                search = m.checked ? p + std::max<std::uint32_t>(m.span, 1) : p + 1;
            }
            w.met.push_back(m);
        }
    }

private:
    const std::uint8_t* data;
    std::uint64_t size;
};

// What a walk counts, with what the first walk met before it began.
struct Count {
    std::uint32_t met = 0;
    std::uint32_t leftOut = 0;
    std::uint64_t samples = 0;
    std::uint64_t bytes = 0;
    std::vector<ModelFrame> frames;
};

// Needs a walk that has a reference. The first walk is known by its address, so the caller must
// pass the same object twice for it, not a copy.
Count countOf(const Walk& first, const Walk& walk)
{
    Count c;
    const bool isFirst = &first == &walk;
    const Key own = keyOf(*walk.reference);
    if (!isFirst) {
        for (const Met& m : first.met) {
            // Frames from here on are met by the later walk itself; counting them here too would
            // count them twice.
            if (m.start >= walk.start) {
                break;
            }
            ++c.met;
            // What the first walk accepted has another key than this later walk, so it is left out
            // of this stream, as are checked frames of other keys. Rejected frames whose check
            // words fail count only as met.
            if ((m.checked && keyOf(m.header) != own) || m.accepted) {
                ++c.leftOut;
            }
        }
    }
    for (const Met& m : walk.met) {
        ++c.met;
        if (m.accepted) {
            c.samples += m.header.timelineSamples();
            c.bytes += m.span;
            c.frames.push_back({m.start, m.span});
        } else if (m.checked && keyOf(m.header) != own) {
            ++c.leftOut;
        }
    }
    return c;
}

} // namespace

RuleVerdict ruleVerdict(const std::uint8_t* data, std::size_t size)
{
    const Model model(data, size);
    std::vector<Walk> walks;
    walks.push_back(model.walk(0, std::nullopt, 0));
    RuleVerdict verdict;
    // No frame could be proven: refused keeps its initial true, and only framesMet is filled in.
    if (!walks.front().reference) {
        verdict.framesMet = static_cast<std::uint32_t>(walks.front().met.size());
        return verdict;
    }
    std::vector<Key> keys = {keyOf(*walks.front().reference)};
    for (const Met& m : walks.front().met) {
        // Only the first start of each key gets a walk, since that walk goes on to the end of the
        // input and meets the later ones itself.
        if (m.startsStream && std::find(keys.begin(), keys.end(), keyOf(m.header)) == keys.end()) {
            keys.push_back(keyOf(m.header));
            walks.push_back(model.walk(m.start, m.header, m.start));
        }
    }
    // Samples over rate, compared as products: an input held in memory is
    // far from overflowing them.
    const Walk* kept = &walks.front();
    Count keptCount = countOf(walks.front(), *kept);
    for (const Walk& w : walks) {
        Count c = countOf(walks.front(), w);
        // With 48000 samples at 48000 Hz kept, 40000 samples at 32000 Hz win: 40000 * 48000 is
        // more than 48000 * 32000, as 1.25 s is more than 1 s. On a tie the earlier walk stays.
        if (c.samples * kept->reference->sampleRate > keptCount.samples * w.reference->sampleRate) {
            kept = &w;
            keptCount = std::move(c);
        }
    }
    verdict.refused = false;
    verdict.sampleRate = kept->reference->sampleRate;
    verdict.bytes = keptCount.bytes;
    verdict.samples = keptCount.samples;
    verdict.framesMet = keptCount.met;
    verdict.framesLeftOut = keptCount.leftOut;
    verdict.frames = std::move(keptCount.frames);
    return verdict;
}

// data must be the array the verdict was made from, as the frames are offsets into it and are not
// checked again. A refused verdict has no frames and gives no bytes.
std::vector<std::uint8_t> keptBytes(const RuleVerdict& verdict, const std::uint8_t* data)
{
    std::vector<std::uint8_t> bytes;
    for (const ModelFrame& frame : verdict.frames) {
        bytes.insert(bytes.end(), data + frame.start, data + frame.start + frame.span);
    }
    return bytes;
}

} // namespace sorvex::test
