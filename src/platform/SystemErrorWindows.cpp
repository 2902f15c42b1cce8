/*
 * Numbers a failure by GetLastError and turns the system's UTF-16 message for it into UTF-8.
 */
#include "platform/SystemError.h"

#include "platform/WindowsCommon.h"

namespace sorvex::platform {

SystemError lastSystemError()
{
    return {GetLastError()};
}

namespace detail {

std::string systemWords(unsigned long code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores the address of its own buffer in text, hence the cast
    // and LocalFree; IGNORE_INSERTS leaves marks such as %1 unfilled, as no arguments are passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return {};
    }
    std::string words = utf8(text);
    LocalFree(text);
    return words;
}

} // namespace detail

} // namespace sorvex::platform
