#pragma once

#include <string>

namespace sorvex {

// A member function formatting as printf does: its format and arguments
// are checked against each other.
#if defined(__GNUC__)
#define SORVEX_PRINTF_METHOD __attribute__((format(printf, 2, 3)))
#else
#define SORVEX_PRINTF_METHOD
#endif

// Where the program's lines go: the console, or what a test keeps of them.
class ConsoleSink {
public:
    ConsoleSink() = default;
    ConsoleSink(const ConsoleSink&) = delete;
    ConsoleSink& operator=(const ConsoleSink&) = delete;
    virtual ~ConsoleSink() = default;

    // Formats as printf does, then writes the text.
    void print(const char* format, ...) SORVEX_PRINTF_METHOD;

private:
    virtual void write(const std::string& text) = 0;
};

// Standard output, or standard error when the WAV file itself goes to
// standard output, or once standard output takes no more (closed, full, a
// reader gone); each line flushed at once, so that it shows when it
// happens and none is lost to a stop by a signal.
class StandardConsole final : public ConsoleSink {
public:
    explicit StandardConsole(bool toStandardError) : toStandardError(toStandardError) {}

private:
    void write(const std::string& text) override;

    bool toStandardError;
};

} // namespace sorvex
