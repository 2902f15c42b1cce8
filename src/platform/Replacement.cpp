#include "platform/Replacement.h"

#include "platform/FileInfo.h"
#include "platform/Process.h"
#include "platform/Streams.h"

#include <algorithm>
#include <random>

// What both systems' replacements share: the special members, the choice of
// what to open, and temporary names.
namespace sorvex::platform {

Replacement::Replacement() = default;
Replacement::Replacement(std::unique_ptr<State, StateDeleter> pending) : state(std::move(pending))
{
}
Replacement::Replacement(Replacement&& other) noexcept = default;
Replacement& Replacement::operator=(Replacement&& other) noexcept = default;

Replacement::~Replacement()
{
    discard();
}

namespace {

// An output written directly, through stream (none when it failed to open).
OpenedOutput writtenDirectly(std::FILE* stream)
{
    OpenedOutput output;
    output.stream = stream;
    if (stream == nullptr) {
        output.error = lastSystemError();
    }
    return output;
}

OpenedOutput cannotOpen(SystemError error)
{
    OpenedOutput output;
    output.error = error;
    return output;
}

OpenedOutput openWhatNameLeadsTo(const std::string& name)
{
    if (isStandardOutput(name)) {
        // Closed when the program started: what stands in its place takes
        // nothing.
        return standardOutputClosed() ? cannotOpen(closedError())
                                      : writtenDirectly(duplicateStandardOutput());
    }
    const std::optional<NameInfo> info = examine(name);
    if (!info) {
        return cannotOpen(lastSystemError());
    }
    if (info->kind == NameKind::OtherFile) {
        if (const std::optional<std::FILE*> direct = detail::openDirectly(name)) {
            return writtenDirectly(*direct);
        }
    }
    return detail::openReplacement(name);
}

} // namespace

OpenedOutput openOutput(const std::string& name)
{
    OpenedOutput output = openWhatNameLeadsTo(name);
    if (output.stream != nullptr && !output.replacement.pending()) {
        output.cutAtEnd = isRegularFile(output.stream) && !appends(nativeFileOf(output.stream));
    }
    return output;
}

bool isReplaceable(const std::uint8_t* first, std::size_t count)
{
    if (count == 0) {
        return true;
    }
    if (count < ReplaceableProbeSize) {
        return false;
    }
    const auto is = [first](std::size_t offset, const char* fourChars) {
        return std::equal(fourChars, fourChars + 4, first + offset);
    };
    return (is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) && is(8, "WAVE");
}

std::string temporaryNameFor(const std::string& base)
{
    // 200 bytes leave room for the rest within the 255 that file systems
    // allow; the cut falls between whole UTF-8 characters.
    constexpr std::size_t longestBase = 200;
    std::size_t kept = std::min(base.size(), longestBase);
    while (kept > 0 && kept < base.size() &&
           (static_cast<unsigned char>(base[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string name = "." + base.substr(0, kept) + ".sorvex-";
    for (int i = 0; i < 6; ++i) {
        name += letters[pick(random)];
    }
    return name;
}

} // namespace sorvex::platform
