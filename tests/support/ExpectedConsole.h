#pragma once

#include <cstdint>
#include <string>

namespace sorvex::test {

// The console texts of the executable, written out here.
extern const std::string banner;
extern const std::string usage;

// The values of the four report lines.
struct Report {
    std::uint32_t sampleRate;
    std::uint64_t totalValidFrameSize;
    std::uint32_t averageBitrate;
    std::uint64_t samples;
    std::uint32_t frames;
    // Frames of other streams whose check words hold: a line of its own
    // when there are any.
    std::uint32_t leftOut = 0;
};

std::string reportLines(const Report& r);
// The banner and the Converting line.
std::string converting(const std::string& in, const std::string& out);
// Everything a conversion prints when it succeeds.
std::string conversion(const std::string& in, const std::string& out, const Report& r);

} // namespace sorvex::test
