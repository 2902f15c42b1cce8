#include "app/Converter.h"

#include "ac3/Ac3Reader.h"
#include "io/FileHandle.h"
#include "riff/Ac3WavWriter.h"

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

AnalysisTotals analyse(Ac3Reader& reader)
{
    AnalysisTotals totals;
    reader.rewind();
    while (reader.findSync()) {
        const Ac3FrameHeader header = reader.currentHeader();
        if (!header.valid) {
            break; // the input ended while searching past an invalid header
        }
        ++totals.frameCount;
        if (reader.acceptFrame()) {
            totals.sampleCount += Ac3FormatChunk::SamplesPerFrame;
            totals.totalValidFrameSize += static_cast<std::uint16_t>(reader.skipFrame());
        } else {
            reader.skipFrame();
        }
    }
    reader.computeAverageBitrate();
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

bool writeAll(Ac3WavWriter& writer, const void* bytes, std::uint32_t count)
{
    return writer.writeData(bytes, count) == count;
}

enum class CopyResult { Copied, ReadFailed, WriteFailed };

// A copy that wrote everything it read is complete when it read every byte
// the headers declare, and no read failed on the way.
CopyResult copyOutcome(const Ac3Reader& reader, std::uint64_t copied, std::uint64_t expected)
{
    return copied == expected && !reader.hasReadError() ? CopyResult::Copied
                                                        : CopyResult::ReadFailed;
}

// The input from offset 0 to its end, in blocks.
CopyResult copyWholeInput(Ac3Reader& reader, Ac3WavWriter& writer, std::uint64_t expected)
{
    std::uint8_t copyBuffer[copyBlockSize];
    std::uint64_t copied = 0;
    std::uint32_t count = 0;
    do {
        count = reader.read(copyBuffer, copyBlockSize);
        if (!writeAll(writer, copyBuffer, count)) {
            return CopyResult::WriteFailed;
        }
        copied += count;
    } while (count == copyBlockSize);
    return copyOutcome(reader, copied, expected);
}

// The accepted frames alone, each whole and in order.
CopyResult copyAcceptedFrames(Ac3Reader& reader, Ac3WavWriter& writer, std::uint64_t expected)
{
    std::uint8_t copyBuffer[copyBlockSize];
    std::uint64_t copied = 0;
    while (reader.findSync()) {
        const Ac3FrameHeader& header = reader.currentHeader();
        if (!header.valid) {
            break;
        }
        if (!reader.matchesReference()) {
            reader.skipFrame();
            continue;
        }
        const std::uint32_t payload = reader.readFramePayload(copyBuffer, copyBlockSize);
        if (!writeAll(writer, header.syncInfo.data(), Ac3FrameHeader::SyncInfoSize) ||
            !writeAll(writer, copyBuffer, payload)) {
            return CopyResult::WriteFailed;
        }
        copied += Ac3FrameHeader::SyncInfoSize + payload;
    }
    return copyOutcome(reader, copied, expected);
}

std::int64_t inputLength(Ac3Reader& reader)
{
    reader.seek(0, SeekOrigin::End);
    return reader.tell();
}

int writeOutput(Ac3Reader& reader, Ac3WavWriter& writer, const AnalysisTotals& totals,
                const Ac3WavWriter::Totals& headerTotals, const std::string& inputName, const std::string& outputName, bool copyWholeFile,
                bool verbose)
{
    const bool wholeFile = copyWholeFile && totals.totalValidFrameSize ==
                                                static_cast<std::uint64_t>(inputLength(reader));
    reader.rewind();
    if (verbose) {
        std::printf("Writing frames in %s\r\n", outputName.c_str());
    }
    const Ac3FrameHeader& reference = reader.referenceHeader();
    writer.setStreamInfo(reference);
    WaveFormatChunk& format = writer.formatChunk();
    format.blockAlign = reader.bitrateSet().size() == 1 ? reference.frameSize : 1;
    format.averageBytesPerSecond = reader.averageBitrate() / 8;

    const std::uint32_t dataSize = headerTotals.dataSize;
    CopyResult result = CopyResult::WriteFailed;
    if (writer.writeHeaders(dataSize, headerTotals.sampleCount, /*fromStart=*/false) ==
        Ac3WavWriter::HeaderSize) {
        result = wholeFile ? copyWholeInput(reader, writer, dataSize)
                           : copyAcceptedFrames(reader, writer, dataSize);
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
    if (reader.hasReadError()) {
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
