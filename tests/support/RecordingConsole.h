#pragma once

#include "app/ConsoleSink.h"
#include "convert/Conversion.h"

#include <string>
#include <vector>

namespace sorvex::test {

// The console lines a run in process prints, kept instead of shown.
class RecordingConsole final : public ConsoleSink {
public:
    std::string text;

private:
    void write(const std::string& line) override { text += line; }
};

// What a conversion in process told its observer, in order: "reading",
// "walked", "writing".
class RecordingObserver final : public ConversionObserver {
public:
    void reading() override { events.emplace_back("reading"); }
    void walked(const ConversionReport& told) override
    {
        events.emplace_back("walked");
        report = told;
    }
    void writing() override { events.emplace_back("writing"); }

    std::vector<std::string> events;
    ConversionReport report;
};

} // namespace sorvex::test
