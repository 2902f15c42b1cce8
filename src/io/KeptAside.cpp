/*
 * Appends an input's successive windows to a scratch file opened by the first keep; finish must
 * return true before view is used to read the bytes back, and the first failure makes later keeps
 * do nothing.
 */
#include "io/KeptAside.h"

#include "platform/Streams.h"

#include <algorithm>

namespace sorvex {

void KeptAside::keep(const InputView& window, std::uint64_t from)
{
    if (failed) {
        return;
    }
    if (!file) {
        std::FILE* const scratch = platform::openScratchFile();
        if (scratch == nullptr) {
            failed = true;
            failure = platform::lastSystemError();
            return;
        }
        file = std::make_unique<StdioFile>(scratch);
        // Only this first from counts: once kept up to 100, a window [60, 200) adds just 100 to
        // 199, so no later window may start past keptTo.
        keptTo = from;
    }
    while (keptTo < window.end()) {
        const auto count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(window.end() - keptTo, std::uint32_t{1} << 30));
        if (file->write(window.at(keptTo), count) != count) {
            failed = true;
            failure = platform::lastSystemError();
            return;
        }
        keptTo += count;
    }
}

bool KeptAside::finish()
{
    if (!failed && file && !file->flush()) {
        failed = true;
        failure = platform::lastSystemError();
    }
    // Also false when no keep opened a file, since view dereferences it.
    return file && !failed;
}

InputView& KeptAside::view()
{
    if (!bytes) {
        bytes = std::make_unique<InputView>(*file);
    }
    return *bytes;
}

} // namespace sorvex
