// libFuzzer target: the whole conversion on arbitrary bytes, three times:
// as the program runs it (one pass, through the usual buffer); in two
// passes through buffers a little over the smallest the view takes (128 to
// 132 KiB); and once more after zero bytes that put the input's middle
// where the walk meets the first window's edge, read once as from a pipe
// through the smallest buffer. A crash, a failure of the input's byte
// stream, a WAV whose sizes disagree with its length, an output left behind
// by a failed conversion, a temporary file left by any conversion, a result
// other than the stream rule's model gives (support/RuleModel: the same
// refusal, or the same frames in the WAV and the same totals in the report;
// containers are outside it), or two conversions that differ in result,
// report or bytes is a finding.
#include "ac3/Ac3Reader.h"
#include "convert/Conversion.h"
#include "support/ExpectedWav.h"
#include "support/RuleModel.h"
#include "support/StreamDoubles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Nothing to print: the conversion's core tells, and the target keeps only
// the report.
class Unheard final : public sorvex::ConversionObserver {
public:
    void walked(const sorvex::ConversionReport& told) override { report = told; }
    sorvex::ConversionReport report;
};
std::string workDir;
std::string inputName;
std::string paddedName;
std::string outputName;

std::vector<std::uint8_t> readOutput()
{
    std::ifstream out(outputName, std::ios::binary);
    return {std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()};
}

void removeWorkDir()
{
    std::remove(outputName.c_str());
    std::remove(inputName.c_str());
    std::remove(paddedName.c_str());
    rmdir(workDir.c_str());
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "finding: %s\n", what);
        std::abort();
    }
}

void writeInput(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    std::ofstream in(name, std::ios::binary | std::ios::trunc);
    in.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    check(static_cast<bool>(in), "cannot write the input");
}

bool sameReport(const sorvex::ConversionReport& one, const sorvex::ConversionReport& other)
{
    return one.sampleRate == other.sampleRate &&
           one.totalValidFrameSize == other.totalValidFrameSize &&
           one.averageBitrate == other.averageBitrate && one.sampleCount == other.sampleCount &&
           one.frameCount == other.frameCount && one.framesLeftOut == other.framesLeftOut;
}

bool expectedEntry(const char* name)
{
    for (const char* expected : {".", "..", "in.ac3", "padded.ac3", "out.wav"}) {
        if (std::strcmp(name, expected) == 0) {
            return true;
        }
    }
    return false;
}

// The names in the work directory other than the input and the output.
int strayEntries()
{
    DIR* dir = opendir(workDir.c_str());
    check(dir != nullptr, "cannot list the work directory");
    int stray = 0;
    while (const dirent* entry = readdir(dir)) {
        if (!expectedEntry(entry->d_name)) {
            ++stray;
        }
    }
    closedir(dir);
    return stray;
}

// The conversion's result as the stream rule's model has it.
void checkModel(const std::uint8_t* data, std::size_t size, const sorvex::ConversionResult& result,
                const sorvex::ConversionReport& report, const std::vector<std::uint8_t>& wav)
{
    if (result.failure == sorvex::Failure::Container) {
        return;
    }
    const sorvex::test::RuleVerdict model = sorvex::test::ruleVerdict(data, size);
    check(report.sampleRate == model.sampleRate && report.totalValidFrameSize == model.bytes &&
              report.sampleCount == model.samples && report.frameCount == model.framesMet &&
              report.framesLeftOut == model.framesLeftOut,
          "the report is not the model's");
    if (model.refused) {
        check(result.failure == sorvex::Failure::NoFrame, "the model refuses what converted");
        return;
    }
    check(!result.failure, "the model converts what failed");
    const std::vector<std::uint8_t> frames = sorvex::test::keptBytes(model, data);
    check(wav.size() == sorvex::test::RiffHeaderSize + frames.size() &&
              std::equal(frames.begin(), frames.end(),
                         wav.begin() + static_cast<std::ptrdiff_t>(sorvex::test::RiffHeaderSize)),
          "the WAV's frames are not the model's");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The conversion's console lines would drown libFuzzer's.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    char dir[] = "/tmp/sorvex-fuzz-XXXXXX";
    check(mkdtemp(dir) != nullptr, "no temporary directory");
    workDir = dir;
    inputName = workDir + "/in.ac3";
    paddedName = workDir + "/padded.ac3";
    outputName = workDir + "/out.wav";
    std::atexit(removeWorkDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    writeInput(inputName, data, size);
    Unheard unheard;
    const sorvex::ConversionResult result =
        sorvex::convert(inputName, outputName, sorvex::ConversionSettings{}, unheard);
    check(result.failure != sorvex::Failure::InputStream,
          "a regular input file failed in its byte stream");
    check(!result.temporaryLeft && strayEntries() == 0, "a temporary file was left behind");
    if (result.failure) {
        check(!std::ifstream(outputName), "a failed conversion left its output behind");
    }
    const std::vector<std::uint8_t> wav = readOutput();
    if (!result.failure) {
        // An input this short is far from RF64's sizes.
        constexpr std::size_t headerSize = sorvex::test::RiffHeaderSize;
        check(wav.size() >= headerSize && std::memcmp(wav.data(), "RIFF", 4) == 0,
              "output shorter than its headers, or not a RIFF file");
        check(le32(wav, 4) == wav.size() - 8, "RIFF size is not the length minus 8");
        check(le32(wav, headerSize - 4) == wav.size() - headerSize,
              "data size is not the length minus the headers");
        std::remove(outputName.c_str());
    }
    checkModel(data, size, result, unheard.report, wav);

    // The same conversion in two passes, through a small buffer.
    const std::uint32_t bufferSize =
        sorvex::InputView::MinimumBufferSize + (size == 0 ? 0 : data[0] * 16u);
    sorvex::Ac3Reader small(inputName, sorvex::StdioFile::ModeRead, bufferSize);
    const sorvex::ConversionSettings twoPasses{/*copyWholeFile=*/true,
                                               sorvex::ConversionSettings::Passes::Two};
    Unheard smallUnheard;
    const sorvex::ConversionResult smallResult =
        sorvex::convert(small, outputName, twoPasses, smallUnheard);
    check(smallResult.failure == result.failure,
          "two passes through a small buffer changed the result");
    check(sameReport(smallUnheard.report, unheard.report),
          "two passes through a small buffer changed the report");
    check(readOutput() == wav, "two passes through a small buffer changed the output");
    std::remove(outputName.c_str());

    // After zero bytes, read once: the walk stops short of the first
    // window's end by its reach, here in the input's middle.
    const std::size_t pad =
        sorvex::InputView::MinimumBufferSize - sorvex::StreamWalk::Reach - size / 2;
    std::vector<std::uint8_t> padded(pad, 0xFF);
    padded.insert(padded.end(), data, data + size);
    writeInput(paddedName, padded.data(), padded.size());
    sorvex::test::ReadOnceReader once(paddedName, sorvex::InputView::MinimumBufferSize);
    Unheard onceUnheard;
    const sorvex::ConversionResult onceResult =
        sorvex::convert(once, outputName, sorvex::ConversionSettings{}, onceUnheard);
    check(!onceResult.temporaryLeft && strayEntries() == 0, "a temporary file was left behind");
    checkModel(padded.data(), padded.size(), onceResult, onceUnheard.report, readOutput());
    std::remove(outputName.c_str());
    return 0;
}
