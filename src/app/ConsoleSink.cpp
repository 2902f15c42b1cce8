#include "app/ConsoleSink.h"

#include "platform/Console.h"

#include <cstdarg>
#include <cstdio>

namespace sorvex {

void ConsoleSink::print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    // The analyzer loses va_start on some paths through this function.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) {
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    write(text);
}

void StandardConsole::write(const std::string& text)
{
    // Standard output that takes no more leaves standard error, from this
    // line on; when that takes none either, nobody can be told: the run
    // goes on, and its exit status says how it ended.
    if (!toStandardError && platform::writeConsole(stdout, text)) {
        return;
    }
    toStandardError = true;
    static_cast<void>(platform::writeConsole(stderr, text));
}

} // namespace sorvex
