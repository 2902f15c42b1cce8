#include "app/Converter.h"

#include "ac3/Ac3Reader.h"
#include "io/FileHandle.h"
#include "riff/Ac3WavWriter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>

namespace sorvex {

namespace {

constexpr std::uint32_t copyBlockSize = 5000;

struct AnalysisTotals {
    std::uint32_t frameCount = 0;
    std::uint64_t sampleCount = 0;
    std::uint64_t totalValidFrameSize = 0;
};

// Same device and inode: the same name, another path, a hard or symbolic link.
bool namesSameFile(const std::string& first, const std::string& second)
{
    struct stat a {};
    struct stat b {};
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Removes the output file on every way out but success. Only a regular file
// is removed: the output may be a device or a pipe. Through a symbolic link
// the file written is the link's target, and that is what goes. Declared
// before the writer, so that the writer has closed the file when it goes.
class PartialOutput {
public:
    PartialOutput() = default;
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;
    ~PartialOutput()
    {
        if (!writtenFile.empty()) {
            std::remove(writtenFile.c_str());
        }
    }

    // Called once the output is open.
    void arm(const std::string& outputName)
    {
        char* resolved = realpath(outputName.c_str(), nullptr);
        struct stat status {};
        if (resolved != nullptr && stat(resolved, &status) == 0 && S_ISREG(status.st_mode)) {
            writtenFile = resolved;
        }
        std::free(resolved);
    }
    void keep() { writtenFile.clear(); }

private:
    std::string writtenFile; // empty: nothing to remove
};

enum class Pass { Analysis, Writing };

// A frame as the walk meets it: where it starts, how many of its bytes the
// input holds, and whether it belongs to the stream.
struct WalkedFrame {
    const Ac3FrameHeader& header;
    std::uint64_t start;
    std::uint32_t span;
    bool accepted;
};

// Every frame of the input in order, for both passes alike; the analysis
// pass decides which frames belong to the stream, the writing pass finds the
// same ones. The walk stops early when visit returns false.
template <typename Visit> void walkFrames(Ac3Reader& reader, Pass pass, Visit&& visit)
{
    reader.rewind();
    while (reader.findSync()) {
        const Ac3FrameHeader& header = reader.currentHeader();
        if (!header.valid) {
            return; // the input ended while searching past invalid headers
        }
        const bool accepted =
            pass == Pass::Analysis ? reader.acceptFrame() : reader.matchesReference();
        const std::uint64_t start = reader.frameStart();
        const auto span = static_cast<std::uint32_t>(reader.skipFrame());
        if (!visit(WalkedFrame{header, start, span, accepted})) {
            return;
        }
    }
}

AnalysisTotals analyse(Ac3Reader& reader)
{
    AnalysisTotals totals;
    walkFrames(reader, Pass::Analysis, [&totals](const WalkedFrame& frame) {
        ++totals.frameCount;
        if (frame.accepted) {
            totals.sampleCount += frame.header.timelineSamples();
            totals.totalValidFrameSize += frame.span;
        }
        return true;
    });
    reader.computeAverageBitrate(totals.totalValidFrameSize, totals.sampleCount);
    return totals;
}

void printReport(const Ac3Reader& reader, const AnalysisTotals& totals)
{
    std::printf("Sampling Rate = %d / Total Valid Frame Size = %" PRIu64 "\r\n",
                reader.referenceHeader().sampleRate, totals.totalValidFrameSize);
    std::printf("Average Bitrate = %" PRIu32 " (8 x %" PRIu32 ")\r\n", reader.averageBitrate(),
                reader.averageBitrate() / 8);
    std::printf("Sample number = %" PRIu64 "\r\n", totals.sampleCount);
    std::printf("FrameNumber = %" PRIu32 "\r\n", totals.frameCount);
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

enum class CopyResult { Copied, ReadFailed, WriteFailed };

// length bytes of the input from position, in blocks.
CopyResult copyRange(Ac3Reader& reader, Ac3WavWriter& writer, std::uint64_t position,
                     std::uint64_t length)
{
    std::uint8_t copyBuffer[copyBlockSize];
    reader.seek(static_cast<std::int64_t>(position), SeekOrigin::Start);
    while (length > 0) {
        const auto wanted =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(length, copyBlockSize));
        const std::uint32_t count = reader.read(copyBuffer, wanted);
        if (writer.writeData(copyBuffer, count) != count) {
            return CopyResult::WriteFailed;
        }
        if (count != wanted) {
            return CopyResult::ReadFailed; // the input ended early, or a read failed
        }
        length -= count;
    }
    return CopyResult::Copied;
}

// The accepted frames, each whole and in order: runs of adjacent ones are
// copied as one. A clean input is one run, copied without a second walk.
CopyResult copyAcceptedFrames(Ac3Reader& reader, Ac3WavWriter& writer, const AnalysisTotals& totals,
                              bool copyWholeFile)
{
    if (copyWholeFile && totals.totalValidFrameSize == reader.inputLength()) {
        return copyRange(reader, writer, 0, totals.totalValidFrameSize);
    }
    CopyResult result = CopyResult::Copied;
    std::uint64_t runStart = 0;
    std::uint64_t runEnd = 0;
    std::uint64_t copied = 0;
    walkFrames(reader, Pass::Writing, [&](const WalkedFrame& frame) {
        if (!frame.accepted) {
            return true;
        }
        if (frame.start != runEnd) {
            result = copyRange(reader, writer, runStart, runEnd - runStart);
            copied += runEnd - runStart;
            runStart = frame.start;
        }
        runEnd = frame.start + frame.span;
        return result == CopyResult::Copied;
    });
    if (result == CopyResult::Copied) {
        result = copyRange(reader, writer, runStart, runEnd - runStart);
        copied += runEnd - runStart;
    }
    // A walk that found other frames than the first pass did: the input
    // changed, or could not be read as far.
    if (result == CopyResult::Copied &&
        (copied != totals.totalValidFrameSize || reader.readFailed())) {
        result = CopyResult::ReadFailed;
    }
    return result;
}

int writeOutput(Ac3Reader& reader, Ac3WavWriter& writer, const AnalysisTotals& totals,
                const Ac3WavWriter::Totals& headerTotals, const std::string& inputName,
                const std::string& outputName, bool copyWholeFile, bool verbose)
{
    if (verbose) {
        std::printf("Writing frames in %s\r\n", outputName.c_str());
    }
    const Ac3FrameHeader& reference = reader.referenceHeader();
    writer.setStreamInfo(reference);
    WaveFormatChunk& format = writer.formatChunk();
    format.blockAlign = constantFrameSize(reader) ? reference.frameSize : 1;
    format.averageBytesPerSecond = reader.averageBitrate() / 8;

    CopyResult result = CopyResult::WriteFailed;
    if (writer.writeHeaders(headerTotals.dataSize, headerTotals.sampleCount,
                            /*fromStart=*/false) == Ac3WavWriter::HeaderSize) {
        result = copyAcceptedFrames(reader, writer, totals, copyWholeFile);
    }
    if (result == CopyResult::Copied) {
        try {
            writer.close(); // a full disk may only show when the last bytes are flushed
        } catch (const std::string&) {
            result = CopyResult::WriteFailed;
        }
    }
    if (result == CopyResult::Copied) {
        return 0;
    }
    if (result == CopyResult::ReadFailed) {
        std::printf("Impossible to read input file '%s'\r\n", inputName.c_str());
    } else {
        std::printf("Impossible to write output file '%s'\r\n", outputName.c_str());
    }
    return -1;
}

} // namespace

int convertAc3ToWav(const std::string& inputName, const std::string& outputName, bool copyWholeFile,
                    bool verbose, bool printStatistics)
{
    if (verbose) {
        std::printf("\r\nConverting %s to %s\r\n", inputName.c_str(), outputName.c_str());
    }
    Ac3Reader reader(inputName, StdioFile::ModeRead);
    // Opening the output empties it: it must not be the input.
    if (namesSameFile(inputName, outputName)) {
        std::printf("Output file '%s' is the input file\r\n", outputName.c_str());
        return -1;
    }
    PartialOutput partialOutput;
    Ac3WavWriter writer(outputName);
    if (!writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate)) {
        std::printf("Impossible to open output file '%s'\r\n", outputName.c_str());
        return -1;
    }
    partialOutput.arm(outputName);

    if (verbose) {
        std::printf("Reading statistics in %s\r\n", inputName.c_str());
    }
    const AnalysisTotals totals = analyse(reader);
    // A failed read ends the walk as the end of the file does; the totals
    // would describe part of the stream.
    if (reader.readFailed()) {
        std::printf("Impossible to read input file '%s'\r\n", inputName.c_str());
        return -1;
    }
    if (printStatistics) {
        printReport(reader, totals);
    }
    if (reader.acceptedFrames() == 0) {
        std::printf("No AC3 frame found in '%s'\r\n", inputName.c_str());
        return -1;
    }
    const std::optional<Ac3WavWriter::Totals> headerTotals =
        Ac3WavWriter::fitTotals(totals.totalValidFrameSize, totals.sampleCount);
    if (!headerTotals) {
        std::printf("Input file '%s' is too large for a WAV file\r\n", inputName.c_str());
        return -1;
    }
    const int result = writeOutput(reader, writer, totals, *headerTotals, inputName, outputName,
                                   copyWholeFile, verbose);
    if (result == 0) {
        partialOutput.keep();
    }
    return result;
}

} // namespace sorvex
