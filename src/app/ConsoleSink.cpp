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
    // A console that takes no more has nobody to tell: the run goes on, and
    // its exit status says how it ended.
    static_cast<void>(platform::writeConsole(toStandardError ? stderr : stdout, text));
}

} // namespace sorvex
