#pragma once

// Text between UTF-8 and Windows' wide characters, and command lines, for
// the Windows tests and the programs they start.

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace sorvex::test {

inline std::wstring wide(const std::string& text)
{
    return std::filesystem::u8path(text).wstring();
}

inline std::string utf8(const std::wstring& text)
{
    std::string result(text.size() * 3, '\0');
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                            static_cast<int>(result.size()), nullptr, nullptr);
    result.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return result;
}

// One argument as CommandLineToArgvW reads it back.
inline std::wstring quotedArgument(const std::wstring& argument)
{
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, L'\\');
    return result + L"\"";
}

} // namespace sorvex::test
