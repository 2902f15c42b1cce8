#pragma once

#include <string>

// The system's own account of a failure, for the line that follows the
// program's own: its number, and its words.
namespace sorvex::platform {

// A failure as the system numbers it: errno, or a Windows error code; 0
// where the system told none (an input that changed, a file that holds
// something else).
struct SystemError {
    unsigned long code = 0;

    explicit operator bool() const { return code != 0; }
};

// The error of the call that failed last on this thread.
SystemError lastSystemError();
// The system's words for error (strerror, or FormatMessageW), as UTF-8,
// without the line end or the final period that some of them carry; empty
// when the system has none.
std::string describe(SystemError error);

namespace detail {

// Each system's words for code, as it gives them.
std::string systemWords(unsigned long code);

} // namespace detail

} // namespace sorvex::platform
