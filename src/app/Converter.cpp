#include "app/Converter.h"

#include "ac3/Ac3Reader.h"
#include "app/Console.h"
#include "convert/ContainerSignature.h"
#include "io/FileHandle.h"
#include "platform/FileInfo.h"
#include "riff/Ac3WavWriter.h"

#include <cinttypes>
#include <cstdint>
#include <optional>

namespace sorvex {

namespace {

using platform::CopyResult;

// Why a conversion fails; each has one console line, which shows the name
// of the input, of the output or of the temporary file.
enum class Failure {
    OutputIsInput,
    OutputNotOpened,
    Container,
    NoFrame,
    TooLarge,
    WriteFailed,
    ReadFailed,
    TemporaryStays,
};
enum class Named { Input, Output, Temporary };

struct FailureLine {
    Failure failure;
    Named named;
    const char* format;
};

// The exit-status table: after each of these lines the program returns -1.
// The container's line names its kind after the name.
constexpr FailureLine failureLines[] = {
    {Failure::OutputIsInput, Named::Output, "Output file '%s' is the input file\r\n"},
    {Failure::OutputNotOpened, Named::Output, "Impossible to open output file '%s'\r\n"},
    {Failure::Container, Named::Input,
     "Input file '%s' is a container (%s): take its AC-3 track out first\r\n"},
    {Failure::NoFrame, Named::Input, "No AC3 frame found in '%s'\r\n"},
    {Failure::TooLarge, Named::Input, "Input file '%s' is too large for a WAV file\r\n"},
    {Failure::WriteFailed, Named::Output, "Impossible to write output file '%s'\r\n"},
    {Failure::ReadFailed, Named::Input, "Impossible to read input file '%s'\r\n"},
    {Failure::TemporaryStays, Named::Temporary, "Impossible to remove temporary file '%s'\r\n"},
};

std::optional<Failure> failureOf(CopyResult result)
{
    switch (result) {
    case CopyResult::ReadFailed:
        return Failure::ReadFailed;
    case CopyResult::WriteFailed:
        return Failure::WriteFailed;
    case CopyResult::Copied:
        break;
    }
    return std::nullopt;
}

struct AnalysisTotals {
    std::uint32_t frameCount = 0;
    std::uint64_t sampleCount = 0;
    std::uint64_t totalValidFrameSize = 0;
};

enum class Pass { Analysis, Writing };

// A frame as the walk meets it: where it starts, whether it belongs to the
// stream, and, when it does, how many of its bytes the input holds. A frame
// that does not belong stands also for the frames the reader passed over
// after it, which belong no more than it does.
struct WalkedFrame {
    const Ac3FrameHeader& header;
    std::uint64_t start;
    std::uint32_t span;
    bool accepted;
    std::uint32_t frames;
};

// Every frame of the input in order from a rewound reader, for both passes
// alike; the analysis pass decides which frames belong to the stream, the
// writing pass finds the same ones. The walk stops early when visit returns
// false.
template <typename Visit> void walkFrames(Ac3Reader& reader, Pass pass, Visit&& visit)
{
    while (reader.findSync()) {
        const Ac3FrameHeader& header = reader.currentHeader();
        if (!header.valid) {
            return; // the input ended while searching past invalid headers
        }
        const bool accepted =
            pass == Pass::Analysis ? reader.acceptFrame() : reader.matchesReference();
        const std::uint64_t start = reader.frameStart();
        std::uint32_t span = 0;
        std::uint32_t frames = 1;
        if (accepted) {
            span = static_cast<std::uint32_t>(reader.skipFrame());
        } else {
            frames = reader.skipRejectedFrames();
        }
        if (!visit(WalkedFrame{header, start, span, accepted, frames})) {
            return;
        }
    }
}

// The first pass over a rewound reader: the totals of the accepted frames,
// each handed to copy as soon as the walk has passed it (while its pages
// are fresh), where there is one.
template <typename Copy> AnalysisTotals analyse(Ac3Reader& reader, Copy&& copy)
{
    AnalysisTotals totals;
    walkFrames(reader, Pass::Analysis, [&](const WalkedFrame& frame) {
        totals.frameCount += frame.frames;
        if (frame.accepted) {
            totals.sampleCount += frame.header.timelineSamples();
            totals.totalValidFrameSize += frame.span;
            copy(frame);
        }
        return true;
    });
    reader.computeAverageBitrate(totals.totalValidFrameSize, totals.sampleCount);
    return totals;
}

void printReport(const Ac3Reader& reader, const AnalysisTotals& totals)
{
    consolePrintf("Sampling Rate = %d / Total Valid Frame Size = %" PRIu64 "\r\n",
                  reader.referenceHeader().sampleRate, totals.totalValidFrameSize);
    consolePrintf("Average Bitrate = %" PRIu32 " (8 x %" PRIu32 ")\r\n", reader.averageBitrate(),
                  reader.averageBitrate() / 8);
    consolePrintf("Sample number = %" PRIu64 "\r\n", totals.sampleCount);
    consolePrintf("FrameNumber = %" PRIu32 "\r\n", totals.frameCount);
}

// Whether the stream's frames share one size, the reference's: for AC-3 when
// they share one bitrate (at 44.1 kHz the frames of one bitrate alternate in
// size by two bytes, and still count as one), for E-AC-3 when every frame
// declares the reference's size.
bool constantFrameSize(const Ac3Reader& reader)
{
    if (reader.referenceHeader().kind == Ac3FrameHeader::Kind::Eac3) {
        return !reader.frameSizesDiffer();
    }
    return reader.bitrateSet().size() == 1;
}

// The second pass: the accepted frames, each whole and in order, each
// handed to the writer as soon as the walk has passed it, while its pages
// are fresh; the writer copies frames that follow one another as one run.
// A clean input is one run, copied without a second walk.
CopyResult copyAcceptedFrames(Ac3Reader& reader, Ac3WavWriter& writer, const AnalysisTotals& totals,
                              bool copyWholeFile)
{
    reader.rewind();
    if (copyWholeFile && totals.totalValidFrameSize == reader.inputLength()) {
        const CopyResult result = writer.copyData(reader.view(), 0, totals.totalValidFrameSize);
        return result == CopyResult::Copied ? writer.finishData() : result;
    }
    CopyResult result = CopyResult::Copied;
    std::uint64_t copied = 0;
    walkFrames(reader, Pass::Writing, [&](const WalkedFrame& frame) {
        if (frame.accepted) {
            result = writer.copyData(reader.view(), frame.start, frame.span);
            copied += frame.span;
        }
        return result == CopyResult::Copied;
    });
    if (result == CopyResult::Copied) {
        result = writer.finishData();
    }
    // A walk that found other frames than the first pass did: the input
    // changed, or could not be read as far.
    if (result == CopyResult::Copied &&
        (copied != totals.totalValidFrameSize || reader.readFailed())) {
        result = CopyResult::ReadFailed;
    }
    return result;
}

// One conversion once the input is open: the output, the passes, the
// report, and the line that ends a failed run.
class Conversion {
public:
    Conversion(Ac3Reader& input, const std::string& inputName, const std::string& outputName,
               const ConversionOptions& options)
        : reader(input), writer(outputName), inputName(inputName), outputName(outputName),
          options(options)
    {
    }

    int run();

private:
    enum class OutputName { AnotherFile, TheInput, Unknown };

    OutputName whatOutputNames() const;
    std::optional<Failure> convertOpenFiles();
    // Reads the input once, copying the accepted frames after a placeholder
    // for the headers, which are written last.
    std::optional<Failure> convertInOnePass();
    // Reads the input twice: the totals, then the copy after the headers.
    std::optional<Failure> convertInTwoPasses();
    // After the first pass: the report, and the failure it ends with, if
    // any; else the totals as the headers hold them.
    std::optional<Failure> judgeFirstPass(const AnalysisTotals& totals,
                                          std::optional<Ac3WavWriter::Totals>& headerTotals) const;
    // Before the walk: the failure of an input whose first bytes, as the
    // rewound reader's view holds them (read once, as the first read
    // brought them), open as a container; its kind is kept for the line.
    std::optional<Failure> refuseContainer();
    // What the format chunk takes of the reference frame and the totals.
    void describeStream();
    // Once every byte is written: the input unchanged since inputBefore (a
    // stream, read once, always is), and the output closed.
    std::optional<Failure> finishOutput(const std::optional<platform::FileState>& inputBefore);
    void printProgress(const char* format, const std::string& name) const;
    // Prints the failure's line; returns the program's failure result.
    int fail(Failure failure) const;
    // Removes what a failed conversion wrote, and says so when that fails.
    void discardOutput();

    Ac3Reader& reader;
    Ac3WavWriter writer;
    const std::string& inputName;
    const std::string& outputName;
    const ConversionOptions& options;
    const char* containerKind = "";
};

int Conversion::fail(Failure failure) const
{
    for (const FailureLine& line : failureLines) {
        if (line.failure == failure) {
            const std::string name = line.named == Named::Input    ? inputName
                                     : line.named == Named::Output ? outputName
                                                                   : writer.temporaryName();
            consolePrintf(line.format, name.c_str(), containerKind);
        }
    }
    return -1;
}

// Whether the output name reaches the input, by any path or link: the input
// as opened against the file the name leads to. Unknown when either cannot
// be examined, which counts as a refusal.
Conversion::OutputName Conversion::whatOutputNames() const
{
    const std::optional<platform::FileState> input = reader.state();
    const std::optional<platform::NameInfo> output = platform::examine(outputName);
    if (!input || !output) {
        return OutputName::Unknown;
    }
    return platform::sameFile(*output, *input) ? OutputName::TheInput : OutputName::AnotherFile;
}

void Conversion::discardOutput()
{
    if (!writer.discard()) {
        fail(Failure::TemporaryStays);
    }
}

int Conversion::run()
{
    const OutputName named = whatOutputNames();
    if (named == OutputName::TheInput) {
        return fail(Failure::OutputIsInput);
    }
    if (named == OutputName::Unknown ||
        !writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate | FileHandle::OpenWriteOnly |
                     FileHandle::OpenReplace)) {
        return fail(Failure::OutputNotOpened);
    }
    std::optional<Failure> failure;
    try {
        failure = convertOpenFiles();
    } catch (...) {
        discardOutput();
        throw;
    }
    if (!failure) {
        return 0;
    }
    fail(*failure);
    discardOutput();
    return -1;
}

// The passes and the report, once both files are open: one pass where the
// output is a temporary file of the program's own, whose start can be
// written last, and the input fits the 32-bit fields (over 4 GiB, the first
// of two passes refuses a total that does not fit before anything is
// written); two passes elsewhere.
std::optional<Failure> Conversion::convertOpenFiles()
{
    if (options.passes == ConversionOptions::Passes::Fewest && writer.canRewriteStart()) {
        reader.rewind(InputView::Unpositioned::ReadOnce);
        if (reader.readOnce() || Ac3WavWriter::fitTotals(reader.inputLength(), 0)) {
            return convertInOnePass();
        }
    }
    return convertInTwoPasses();
}

void Conversion::printProgress(const char* format, const std::string& name) const
{
    if (options.verbose) {
        consolePrintf(format, name.c_str());
    }
}

std::optional<Failure>
Conversion::judgeFirstPass(const AnalysisTotals& totals,
                           std::optional<Ac3WavWriter::Totals>& headerTotals) const
{
    // A failed read ends the walk as the end of the file does; the totals
    // would describe part of the stream.
    if (reader.readFailed()) {
        return Failure::ReadFailed;
    }
    if (options.printStatistics) {
        printReport(reader, totals);
    }
    if (reader.acceptedFrames() == 0) {
        return Failure::NoFrame;
    }
    headerTotals = Ac3WavWriter::fitTotals(totals.totalValidFrameSize, totals.sampleCount);
    if (!headerTotals) {
        return Failure::TooLarge;
    }
    return std::nullopt;
}

std::optional<Failure> Conversion::refuseContainer()
{
    const std::optional<ContainerKind> kind =
        reader.view()
            .withBytes(0, ContainerSignatureSize,
                       [](const std::uint8_t* bytes, std::size_t count) {
                           return containerOf(bytes, count);
                       })
            .value_or(std::nullopt);
    if (!kind) {
        return std::nullopt;
    }
    containerKind = containerName(*kind);
    return Failure::Container;
}

void Conversion::describeStream()
{
    const Ac3FrameHeader& reference = reader.referenceHeader();
    writer.setStreamInfo(reference);
    WaveFormatChunk& format = writer.formatChunk();
    format.blockAlign = constantFrameSize(reader) ? reference.frameSize : 1;
    format.averageBytesPerSecond = reader.averageBitrate() / 8;
}

std::optional<Failure>
Conversion::finishOutput(const std::optional<platform::FileState>& inputBefore)
{
    // An input written to since the pass began may have given the copy other
    // bytes than the headers describe, even at the same length.
    if (!reader.readOnce() && (!inputBefore || reader.state() != inputBefore)) {
        return Failure::ReadFailed;
    }
    try {
        writer.close(); // a full disk may only show when the last bytes are flushed
    } catch (const std::string&) {
        return Failure::WriteFailed;
    }
    return std::nullopt;
}

std::optional<Failure> Conversion::convertInOnePass()
{
    const std::optional<platform::FileState> inputBefore = reader.state();
    if (const std::optional<Failure> failure = refuseContainer()) {
        printProgress("Reading statistics in %s\r\n", inputName); // as two passes print it
        return failure;
    }
    // The headers' place is taken at once; they are written when the totals
    // are known. The console lines come when the pass ends, the same as two
    // passes print.
    CopyResult copied = writer.writeHeaders(0, 0, /*fromStart=*/false) == Ac3WavWriter::HeaderSize
                            ? CopyResult::Copied
                            : CopyResult::WriteFailed;
    const AnalysisTotals totals = analyse(reader, [&](const WalkedFrame& frame) {
        if (copied == CopyResult::Copied) {
            copied = writer.copyData(reader.view(), frame.start, frame.span);
        }
    });
    printProgress("Reading statistics in %s\r\n", inputName);
    std::optional<Ac3WavWriter::Totals> headerTotals;
    if (const std::optional<Failure> failure = judgeFirstPass(totals, headerTotals)) {
        return failure;
    }
    printProgress("Writing frames in %s\r\n", outputName);
    if (copied == CopyResult::Copied) {
        copied = writer.finishData();
    }
    if (const std::optional<Failure> failure = failureOf(copied)) {
        return failure;
    }
    describeStream();
    try {
        // Going back to the start flushes what waits, which a full disk
        // refuses.
        if (writer.writeHeaders(headerTotals->dataSize, headerTotals->sampleCount,
                                /*fromStart=*/true) != Ac3WavWriter::HeaderSize) {
            return Failure::WriteFailed;
        }
    } catch (const std::string&) {
        return Failure::WriteFailed;
    }
    return finishOutput(inputBefore);
}

std::optional<Failure> Conversion::convertInTwoPasses()
{
    printProgress("Reading statistics in %s\r\n", inputName);
    const std::optional<platform::FileState> inputBefore = reader.state();
    reader.rewind();
    if (const std::optional<Failure> failure = refuseContainer()) {
        return failure;
    }
    const AnalysisTotals totals = analyse(reader, [](const WalkedFrame&) {});
    std::optional<Ac3WavWriter::Totals> headerTotals;
    if (const std::optional<Failure> failure = judgeFirstPass(totals, headerTotals)) {
        return failure;
    }
    printProgress("Writing frames in %s\r\n", outputName);
    describeStream();
    if (writer.writeHeaders(headerTotals->dataSize, headerTotals->sampleCount,
                            /*fromStart=*/false) != Ac3WavWriter::HeaderSize) {
        return Failure::WriteFailed;
    }
    if (const std::optional<Failure> failure =
            failureOf(copyAcceptedFrames(reader, writer, totals, options.copyWholeFile))) {
        return failure;
    }
    return finishOutput(inputBefore);
}

} // namespace

int convertAc3ToWav(const std::string& inputName, const std::string& outputName,
                    const ConversionOptions& options)
{
    if (options.verbose) {
        consolePrintf("\r\nConverting %s to %s\r\n", inputName.c_str(), outputName.c_str());
    }
    Ac3Reader reader(inputName, StdioFile::ModeRead);
    return convertAc3ToWav(reader, inputName, outputName, options);
}

int convertAc3ToWav(Ac3Reader& reader, const std::string& inputName, const std::string& outputName,
                    const ConversionOptions& options)
{
    return Conversion(reader, inputName, outputName, options).run();
}

} // namespace sorvex
