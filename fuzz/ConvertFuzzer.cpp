// libFuzzer target: the whole conversion on arbitrary bytes, twice: once as
// the program runs it (one pass, through the usual buffer), once in two
// passes reading the input through the smallest buffers the view takes, of
// 16 to 20 KiB, so that frames and the bytes read ahead of them straddle
// the windows' edges. A crash, a failure of the
// input's byte stream, a WAV whose sizes disagree with its length, an output left
// behind by a failed conversion, a temporary file left by any conversion,
// a WAV whose first frame is not proven (neither do its check words hold
// nor does it begin four frames of its kind and sample rate back to back in
// the input), or two conversions that differ in result or bytes is a
// finding.
#include "ac3/Ac3FrameHeader.h"
#include "ac3/Ac3Reader.h"
#include "convert/Conversion.h"
#include "support/ExpectedWav.h"
#include "support/ReferenceCrc.h"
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

// Nothing to print: the conversion's core tells, and the target ignores.
class Unheard final : public sorvex::ConversionObserver {};
std::string workDir;
std::string inputName;
std::string outputName;

// The header at data[at], invalid where there is none.
sorvex::Ac3FrameHeader headerAt(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    sorvex::Ac3FrameHeader header;
    if (at + sorvex::Ac3FrameHeader::SyncInfoSize > size || data[at] != 0x0B ||
        data[at + 1] != 0x77) {
        return header;
    }
    sorvex::Ac3FrameHeader::Window window{};
    const std::size_t count = std::min<std::size_t>(window.size(), size - at);
    std::copy(data + at, data + at + count, window.begin());
    header.parse(window, static_cast<std::uint32_t>(count));
    return header;
}

// Whether the frame at data[at] and the three after it, each where the one
// before ends, share its kind and sample rate.
bool fourInARow(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    const sorvex::Ac3FrameHeader first = headerAt(data, size, at);
    sorvex::Ac3FrameHeader header = first;
    for (int next = 1; next < 4; ++next) {
        at += header.frameSize;
        header = headerAt(data, size, at);
        if (!header.valid || header.kind != first.kind || header.sampleRate != first.sampleRate) {
            return false;
        }
    }
    return true;
}

// Whether the WAV's first frame is proven: its check words hold, or some
// place in the input where it stands begins four in a row.
bool firstFrameProven(const std::uint8_t* data, std::size_t size,
                      const std::vector<std::uint8_t>& wav)
{
    sorvex::Ac3FrameHeader header;
    sorvex::Ac3FrameHeader::Window window{};
    constexpr std::size_t headerSize = sorvex::test::RiffHeaderSize;
    const std::size_t count = std::min<std::size_t>(window.size(), wav.size() - headerSize);
    const auto dataStart = wav.begin() + static_cast<std::ptrdiff_t>(headerSize);
    std::copy(dataStart, dataStart + static_cast<std::ptrdiff_t>(count), window.begin());
    if (count < sorvex::Ac3FrameHeader::SyncInfoSize ||
        !header.parse(window, static_cast<std::uint32_t>(count)) ||
        wav.size() - headerSize < header.frameSize) {
        return false;
    }
    const std::uint8_t* frame = wav.data() + headerSize;
    const std::size_t frameSize = header.frameSize;
    if (sorvex::test::referenceCheckWordsHold(
            frame, frameSize, /*eac3=*/header.kind == sorvex::Ac3FrameHeader::Kind::Eac3)) {
        return true;
    }
    for (const std::uint8_t* at = data;
         (at = std::search(at, data + size, frame, frame + frameSize)) != data + size; ++at) {
        if (fourInARow(data, size, static_cast<std::size_t>(at - data))) {
            return true;
        }
    }
    return false;
}

std::vector<std::uint8_t> readOutput()
{
    std::ifstream out(outputName, std::ios::binary);
    return {std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()};
}

void removeWorkDir()
{
    std::remove(outputName.c_str());
    std::remove(inputName.c_str());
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

bool expectedEntry(const char* name)
{
    for (const char* expected : {".", "..", "in.ac3", "out.wav"}) {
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
    outputName = workDir + "/out.wav";
    std::atexit(removeWorkDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        std::ofstream in(inputName, std::ios::binary | std::ios::trunc);
        in.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        check(static_cast<bool>(in), "cannot write the input");
    }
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
        check(firstFrameProven(data, size, wav), "the first frame is not proven");
        std::remove(outputName.c_str());
    }

    // The same conversion in two passes, through a small buffer.
    const std::uint32_t bufferSize =
        sorvex::InputView::MinimumBufferSize + (size == 0 ? 0 : data[0] * 16u);
    sorvex::Ac3Reader small(inputName, sorvex::StdioFile::ModeRead, bufferSize);
    const sorvex::ConversionSettings twoPasses{/*copyWholeFile=*/true,
                                               sorvex::ConversionSettings::Passes::Two};
    const sorvex::ConversionResult smallResult =
        sorvex::convert(small, outputName, twoPasses, unheard);
    check(smallResult.failure == result.failure,
          "two passes through a small buffer changed the result");
    check(readOutput() == wav, "two passes through a small buffer changed the output");
    std::remove(outputName.c_str());
    return 0;
}
