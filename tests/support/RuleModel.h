#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The stream rule written out a second time, as plainly as it reads, over
// the whole input as one array of bytes: no windows, nothing kept between
// questions, every check word worked out bit by bit. Slow, and meant to be
// obviously right; the conversion's result is compared with it. It needs
// nothing of the test framework, so that the fuzz target uses it too.
//
// Outside it: containers, failed reads and everything of the output.
namespace sorvex::test {

// A frame of the stream kept: where it starts, and how many of its bytes
// the input holds.
struct ModelFrame {
    std::uint64_t start;
    std::uint32_t span;

    bool operator==(const ModelFrame& other) const
    {
        return start == other.start && span == other.span;
    }
};

// What the rule says of an input: the values of the report, and the frames
// the WAV holds in order; or that no walk took a reference, and the input
// is refused with only the frames met told.
struct RuleVerdict {
    bool refused = true;
    std::uint16_t sampleRate = 0;
    std::uint64_t bytes = 0;
    std::uint64_t samples = 0;
    std::uint32_t framesMet = 0;
    std::uint32_t framesLeftOut = 0;
    std::vector<ModelFrame> frames;
};

RuleVerdict ruleVerdict(const std::uint8_t* data, std::size_t size);

// The kept frames' bytes back to back: what the data chunk holds.
std::vector<std::uint8_t> keptBytes(const RuleVerdict& verdict, const std::uint8_t* data);

} // namespace sorvex::test
