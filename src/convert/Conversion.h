#pragma once

#include "convert/ContainerSignature.h"
#include "convert/Failure.h"
#include "platform/SystemError.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvex {

class Ac3Reader;

// The values of the report: the reference's sample rate, and the totals of
// the walk that decided the stream.
struct ConversionReport {
    std::uint16_t sampleRate = 0;          // Hz
    std::uint64_t totalValidFrameSize = 0; // bytes of the accepted frames
    std::uint32_t averageBitrate = 0;      // bit/s
    std::uint64_t sampleCount = 0;
    std::uint32_t frameCount = 0; // every frame met, accepted or not
    // Frames of other streams whose check words hold, met by the walk of
    // the stream kept.
    std::uint32_t framesLeftOut = 0;
};

// What a conversion tells as it goes, in this order, the same whether it
// reads the input once or twice.
class ConversionObserver {
public:
    ConversionObserver() = default;
    ConversionObserver(const ConversionObserver&) = delete;
    ConversionObserver& operator=(const ConversionObserver&) = delete;
    virtual ~ConversionObserver() = default;

    // The walk that decides the stream (reading the input once, it tells
    // this when that walk has ended, in the same order).
    virtual void reading() {}
    // That walk's report; not told when it ended in a failed read.
    virtual void walked(const ConversionReport& report) { static_cast<void>(report); }
    // The frames are written.
    virtual void writing() {}
};

// How a conversion fills the data chunk.
struct ConversionSettings {
    // In the second of two passes, copy the input as one run when it
    // consists of accepted frames alone; otherwise, or when false, the
    // accepted frames are found anew and copied run by run.
    bool copyWholeFile = true;
    // Fewest: one pass where the output is a temporary file of the
    // program's own and the input is under 4 GiB, or cannot be positioned
    // (a pipe), the data moved on afterwards should the totals need RF64's
    // headers; two elsewhere. Two: always two passes, and a pipe refused.
    enum class Passes { Fewest, Two };
    Passes passes = Passes::Fewest;
};

struct ConversionResult {
    // None when the output is complete.
    std::optional<Failure> failure;
    // For Failure::InputStream, the byte stream's own message.
    std::string message;
    // For Failure::Container, what the input is.
    std::optional<ContainerKind> container;
    // After a failure, the temporary file that could not be removed.
    std::optional<std::string> temporaryLeft;
    // The system's error behind the failure, where it told one: why the
    // input or the output could not be opened, or a write, the close, the
    // rename or a sync failed. None for the failures the program finds
    // itself (what the output holds, the stream, the input changing) and,
    // for now, for failed reads.
    platform::SystemError reason;
};

// Converts the AC-3 or E-AC-3 stream of the input into a WAV file under
// outputName, or leaves outputName as it was. Prints nothing; every failure
// of the files involved is in the result, and only running out of memory
// is thrown.
ConversionResult convert(const std::string& inputName, const std::string& outputName,
                         const ConversionSettings& settings, ConversionObserver& observer);
// The same from an input already open as reader: for a reader on a byte
// stream of the caller's own.
ConversionResult convert(Ac3Reader& reader, const std::string& outputName,
                         const ConversionSettings& settings, ConversionObserver& observer);

} // namespace sorvex
