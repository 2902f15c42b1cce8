#pragma once

#include "ac3/StreamRule.h"
#include "convert/StreamStatistics.h"
#include "io/InputView.h"

#include <cstdint>
#include <memory>
#include <vector>

// The ways over the frames of an input, window by window: the walks that
// decide which stream it holds, and the walk that repeats the decision.
namespace sorvex {

// A walk that decides a stream, and what it counted.
struct DecidingWalk {
    // The first walk, from the input's start.
    explicit DecidingWalk(const InputView& view) : walk(view) {}
    // The walk of the stream whose first frame first is, from there, with
    // what it counts of the frames before it.
    DecidingWalk(const InputView& view, const WalkedFrame& first, StreamStatistics before)
        : walk(view, first.start, first.start, first.header), statistics(std::move(before)),
          start(first.start)
    {
    }

    StreamWalk walk;
    StreamStatistics statistics;
    std::uint64_t start = 0; // where it began
};

// The walks of one reading of an input that decide which stream it holds:
// the first takes its reference by the rule, and each frame it meets that
// could start a stream of a kind and rate none has yet begins a walk of
// that stream, which counts of the frames before it what the first met.
// The stream kept covers the most time; the first on a tie.
class StreamDecision {
public:
    explicit StreamDecision(const InputView& view) : view(view)
    {
        walks.push_back(std::make_unique<DecidingWalk>(view));
    }

    // Walks every walk over the view's window, as far as it goes; the first
    // walk's accepted frames are handed to accepted while the window holds
    // them.
    template <typename Accepted> void walkWindow(Accepted&& accepted);
    // Where the walks go on: the window may move on to here.
    std::uint64_t resumeFrom() const;

    const DecidingWalk& first() const { return *walks.front(); }
    // Whether the input holds more than one stream, and where the second
    // one's walk began.
    bool manyStreams() const { return walks.size() > 1; }
    std::uint64_t secondStart() const { return walks[1]->start; }
    // The walk of the stream kept; the first walk when none took a
    // reference.
    const DecidingWalk& chosen() const;

private:
    bool known(const StreamKey& key) const;

    const InputView& view;
    std::vector<std::unique_ptr<DecidingWalk>> walks;
};

template <typename Accepted> void StreamDecision::walkWindow(Accepted&& accepted)
{
    // By index: the first walk adds walks as it goes, which walk this window
    // after it.
    for (std::size_t i = 0; i < walks.size(); ++i) {
        DecidingWalk& deciding = *walks[i];
        WalkedFrame frame;
        while (deciding.walk.next(frame)) {
            if (i == 0 && frame.startsStream && !known(StreamKey::of(frame.header))) {
                walks.push_back(std::make_unique<DecidingWalk>(
                    view, frame,
                    deciding.statistics.before(StreamKey::of(deciding.walk.reference()))));
            }
            deciding.statistics.count(frame);
            if (i == 0 && frame.accepted) {
                accepted(frame);
            }
        }
    }
}

// The walk that meets again the frames a deciding walk accepted: over
// every window, each accepted frame handed to accepted while the window
// holds it, and windowDone told before the window moves on. Stops early
// when either returns false.
template <typename Accepted, typename WindowDone>
void repeatWalk(InputView& view, StreamWalk& walk, Accepted&& accepted, WindowDone&& windowDone)
{
    for (;;) {
        WalkedFrame frame;
        while (walk.next(frame)) {
            if (frame.accepted && !accepted(frame)) {
                return;
            }
        }
        if (!walk.atEdge() || !windowDone()) {
            return;
        }
        view.readOn(walk.resumeFrom());
    }
}

} // namespace sorvex
