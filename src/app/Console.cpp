#include "app/Console.h"

#include <cstdarg>

namespace sorvex {

namespace {

bool toStandardError = false;

} // namespace

void sendConsoleToStandardError()
{
    toStandardError = true;
}

void consolePrintf(const char* format, ...)
{
    std::FILE* const stream = toStandardError ? stderr : stdout;
    va_list arguments;
    va_start(arguments, format);
    // The analyzer loses va_start on some paths through this function.
    std::vfprintf(stream, format, arguments); // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(arguments);
    std::fflush(stream);
}

} // namespace sorvex
