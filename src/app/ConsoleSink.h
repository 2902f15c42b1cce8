#pragma once

#include <string>

namespace sorvex {

// Where the program's lines go: the console, or what a test keeps of them.
class ConsoleSink {
public:
    // Formats as printf does, then writes the text.
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    void print(const char* format, ...);

protected:
    ~ConsoleSink() = default;

private:
    virtual void write(const std::string& text) = 0;
};

// Standard output, or standard error when the WAV file itself goes to
// standard output; each line flushed at once, so that it shows when it
// happens and none is lost to a stop by a signal.
class StandardConsole final : public ConsoleSink {
public:
    explicit StandardConsole(bool toStandardError) : toStandardError(toStandardError) {}

private:
    void write(const std::string& text) override;

    bool toStandardError;
};

} // namespace sorvex
