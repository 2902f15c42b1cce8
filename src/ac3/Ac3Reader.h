#pragma once

#include "ac3/Ac3FrameHeader.h"
#include "ac3/FrameCheck.h"
#include "ac3/VbrHeaderProbe.h"
#include "io/InputView.h"
#include "io/StdioFile.h"

#include <cstdint>
#include <set>
#include <string>

namespace sorvex {

// An input opened for reading, walked frame by frame through a view of its
// bytes; positions are file positions.
//
// A walk, after rewind(), asks for each frame in this order:
// 1. findSync(): moves to the next sync word; false at the end.
// 2. currentHeader(): the header there, or, when it is invalid, the next
//    valid one, which moves the frame start on.
//    (Or, for both, findFrame(), which stops where the window ends instead
//    of reading on; see there.)
// 3. acceptFrame() in the first walk; matchesReference() in a second walk,
//    which finds exactly the frames the first accepted.
// 4. frameStart(): where the frame starts, once currentHeader() returned.
// 5. skipFrame() for an accepted frame (or readFramePayload()),
//    skipRejectedFrames() for one that is not; the next findSync() searches
//    from where they leave the search.
//
// The reference is the first frame that can stand for the stream's time
// (AC-3, or E-AC-3 of independent substream 0) and is proven: its check
// words hold, or it begins four frames of its kind and sample rate back to
// back. Frames before it are not accepted. From it on a frame of its kind
// and sample rate is accepted, damaged or not (a decoder conceals a damaged
// frame), unless it is not trusted and a trusted frame of that kind and
// rate starts inside it: a frame is trusted when its check words hold or a
// valid header starts exactly where it ends. A frame that is not trusted
// hides nothing behind it: the search goes on one byte past its start.
class Ac3Reader : public StdioFile {
public:
    // bufferSize: the bytes read at once.
    Ac3Reader(const std::string& name, int mode,
              std::uint32_t bufferSize = InputView::DefaultBufferSize);
    ~Ac3Reader() override = default;

    // Measures the input and starts the search at offset 0, so that a second
    // walk finds exactly the frames of the first. Always true; throws the
    // byte stream's message when the input cannot be positioned, unless it
    // may be read once.
    bool rewind(InputView::Unpositioned unpositioned = InputView::Unpositioned::Refused);
    // Moves to the next sync word that has the five bytes of a frame's
    // synchronization information after its start; false at the end of the
    // input. Resumes one byte past the last frame start it found, unless a
    // skip moved the search on. Reads on as far as it searches.
    bool findSync();
    // The header at the frame start, searching on past invalid ones; invalid
    // only when the end of the input cut that search short.
    const Ac3FrameHeader& currentHeader();
    // findSync() and currentHeader() at once, within the view's window: the
    // next frame start with a valid header, or false where the window ends
    // (atWindowEdge()) or the input does. A walk that writes from the window
    // writes what it took of it, then calls readOn() and goes on.
    bool findFrame();
    // Whether the last search, of findFrame() or skipRejectedFrames(),
    // stopped where the window ends rather than at the input's end.
    bool atWindowEdge() const { return atEdge; }
    // Moves the window on to where the search goes on.
    void readOn();
    // Counts the current frame in the statistics when it is accepted; the
    // first one to be accepted is the reference.
    bool acceptFrame();
    // Whether the current frame is one the first walk accepted, once the
    // reference is known.
    bool matchesReference();
    // Moves the search to the end of the frame; returns the bytes the frame
    // spans in the file, fewer than its size when the file ends inside it.
    std::int32_t skipFrame();
    // Moves the search past a frame that is not accepted: to its end when
    // it is trusted, else one byte past its start, since a frame nothing
    // vouches for says nothing about where the next one begins; and then
    // past the frames after it that are neither accepted nor trusted, as
    // far as the window goes. Returns how many frames it moved past, the
    // current one included.
    std::uint32_t skipRejectedFrames();
    // Reads the frame's bytes after its synchronization information, at most
    // capacity, moves the search past them and returns how many arrived.
    std::uint32_t readFramePayload(std::uint8_t* buffer, std::uint32_t capacity);
    // The average bitrate in bit/s. AC-3: the constant bitrate, or the mean
    // of the accepted frames' bitrates, since every frame lasts 1536
    // samples. E-AC-3 (whose frames carry no bitrate): the bits of the
    // accepted frames over the time of the samples, at most 2^32 - 1.
    void computeAverageBitrate(std::uint64_t totalValidFrameSize, std::uint64_t sampleCount);

    // Where the current frame starts.
    std::uint64_t frameStart() const { return current.position; }
    // The input's length as the last rewind measured it; read once, as
    // much of it as was read so far.
    std::uint64_t inputLength() const { return bytes.length(); }
    // Whether the input is read once, front to back (a pipe).
    bool readOnce() const { return bytes.readOnce(); }
    // True when the input could not be read as far as its length.
    bool readFailed() const { return bytes.failed(); }
    // The input's bytes, a window at a time, for copying frames out of it.
    InputView& view() { return bytes; }

    const Ac3FrameHeader& referenceHeader() const { return reference; }
    // The distinct bitrates of the accepted frames; E-AC-3 frames have 0.
    const std::set<std::uint16_t>& bitrateSet() const { return bitrates; }
    // True when an accepted frame declares another size than the reference.
    bool frameSizesDiffer() const { return sizesDiffer; }
    std::uint32_t averageBitrate() const { return average; }
    std::uint32_t acceptedFrames() const { return accepted; }
    std::uint64_t bitrateSum() const { return sum; }

private:
    // Where a search stops: at the next sync word, at the next valid header,
    // at the next frame that is trusted or of the reference's kind and rate,
    // or at the next trusted frame of the reference's kind and rate.
    enum class Stop { AtSyncWord, AtValidHeader, AtFrameThatCounts, AtTrustedOfReference };
    // A frame start a search stopped at, and what the window tells of it.
    struct Candidate {
        std::uint64_t position = 0;
        Ac3FrameHeader header;
        bool followed = false; // a valid header starts where it ends
        // A valid header of the reference's kind and rate starts inside it;
        // looked for only in a frame after the reference that no header
        // follows.
        bool headerInside = false;
        std::uint32_t span = 0; // the bytes of it the input holds
    };
    // What the window told a search: whether a candidate was found in it, or
    // how far it was searched.
    struct Step {
        bool found = false;
        std::uint64_t searchedTo = 0;
        std::uint32_t passedOver = 0;
    };
    // Where a search ended: at a candidate, at the end of the input or of
    // the range, or at the window's edge, past which it needs more bytes.
    enum class Search { Found, Ended, AtEdge };
    // Searches the sync words that start in [from, to) for where stop says,
    // as far as the window holds them with what judging them takes.
    // searchedTo: how far the search got; passedOver, where not null, counts
    // the valid frames a search for a frame that counts passed over.
    Search search(Stop stop, std::uint64_t from, std::uint64_t to, Candidate& candidate,
                  std::uint64_t& searchedTo, std::uint32_t* passedOver);
    // What the count bytes of the window from blockStart tell a search, and
    // the candidate it found there: one with reach bytes after its start,
    // or fewer where the input ends.
    Step judgeBlock(Stop stop, std::uint64_t blockStart, std::uint64_t to, std::uint32_t reach,
                    const std::uint8_t* block, std::size_t count, Candidate& candidate);
    // Whether a valid header of the reference's kind and rate starts inside
    // the frame of size bytes whose bytes start at frame, available of them
    // in the block.
    bool headerOfReferenceInside(const std::uint8_t* frame, std::uint64_t available,
                                 std::uint32_t size) const;
    // A search of the walk from searchFrom: moves the current frame there,
    // or, stopping at a frame that counts, leaves it for findSync.
    Search scan(Stop stop, std::uint32_t* passedOver);
    // The same, reading on at the window's edge.
    bool scanReadingOn(Stop stop);
    // Whether the frame at position, so described, is at or after the
    // reference and of its kind and sample rate.
    bool counting(std::uint64_t position, const Ac3FrameHeader& header) const;
    // Whether the current frame is proven, the reference's standard.
    bool proven();
    // Whether the current frame and the three after it, each starting where
    // the one before ends, share its kind and sample rate.
    bool beginsFourInARow();
    // Whether the current frame, of the reference's kind and rate, hides no
    // trusted frame: it is trusted itself, or none starts inside it.
    bool hidesNothing();
    // Whether a trusted frame of the reference's kind and rate starts inside
    // the current frame.
    bool trustedFrameInside();
    bool checkWordsHold();
    // Whether a valid header follows the current frame or its check words
    // hold.
    bool frameTrusted();

    InputView bytes;
    Candidate current; // the frame the walk is at
    Ac3FrameHeader reference;
    VbrHeaderProbe vbrProbe;
    FrameCheck check;
    std::uint64_t searchFrom = 0;
    bool atEdge = false;
    bool referenceKnown = false;
    std::uint64_t referenceStart = 0;
    // Where the last search inside a frame found the first trusted frame of
    // the reference's kind and rate after that frame's start.
    bool trustedKnown = false;
    std::uint64_t trustedFound = 0;
    // Whether the walk looks inside the frames no header follows.
    bool lookInside = true;
    // The frames of the reference's kind and rate the first walk did not
    // accept, as a trusted frame starts inside them.
    std::uint32_t hidingFrames = 0;
    bool sizesDiffer = false;
    std::set<std::uint16_t> bitrates; // kbit/s of the accepted frames, each once
    std::uint16_t lastBitrate = 0;    // of the last accepted frame
    std::uint32_t average = 0;        // bit/s
    std::uint32_t accepted = 0;
    std::uint64_t sum = 0; // kbit/s
};

} // namespace sorvex
