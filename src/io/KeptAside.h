#pragma once

#include "io/InputView.h"
#include "io/StdioFile.h"
#include "platform/SystemError.h"

#include <cstdint>
#include <memory>

namespace sorvex {

// The bytes of an input read once, from a position on, kept in a scratch
// file of the program's own so that they can be read again.
class KeptAside {
public:
    // Keeps the window's bytes from from, or from where the last keep
    // ended, to the window's end.
    void keep(const InputView& window, std::uint64_t from);
    // Writes out what the scratch file buffered: false when a byte could not
    // be kept.
    bool finish();
    // Why a byte could not be kept, as the system tells it.
    platform::SystemError error() const { return failure; }
    // The bytes kept, the first at position 0, a window at a time; once
    // finished.
    InputView& view();

private:
    std::unique_ptr<StdioFile> file;
    std::unique_ptr<InputView> bytes;
    std::uint64_t keptTo = 0;
    bool failed = false;
    platform::SystemError failure;
};

} // namespace sorvex
