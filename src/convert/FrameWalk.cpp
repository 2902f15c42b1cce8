/*
 * Settles what several walks over one window share: how far the window may move, whether a stream
 * already has its walk, and which walk is kept.
 */
#include "convert/FrameWalk.h"

#include <algorithm>

namespace sorvex {

std::uint64_t StreamDecision::resumeFrom() const
{
    std::uint64_t from = view.end();
    for (const auto& deciding : walks) {
        // The walk furthest behind sets the limit: moving the window past it would drop bytes it
        // still has to go over.
        from = std::min(from, deciding->walk.resumeFrom());
    }
    return from;
}

bool StreamDecision::known(const StreamKey& key) const
{
    return std::any_of(walks.begin(), walks.end(), [&](const auto& deciding) {
        // A walk that has no reference yet has no key to compare, so it matches nothing.
        return deciding->walk.referenceKnown() && StreamKey::of(deciding->walk.reference()) == key;
    });
}

const DecidingWalk& StreamDecision::chosen() const
{
    const DecidingWalk* longest = walks.front().get();
    for (const auto& deciding : walks) {
        const StreamStatistics& counted = deciding->statistics;
        if (coversMoreTime(counted.sampleCount(), deciding->walk.reference().sampleRate,
                           longest->statistics.sampleCount(),
                           longest->walk.reference().sampleRate)) {
            longest = deciding.get();
        }
    }
    return *longest;
}

} // namespace sorvex
