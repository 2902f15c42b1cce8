/*
 * Converts names between UTF-8 and UTF-16, resolves them to full paths and asks handles about
 * files. utf8 and wide are strict, and a name that strict UTF-8 cannot hold takes a slower path,
 * unit by unit. Pipe names are told by text alone: namesPipe resolves the name with fullPathOf,
 * then has pipeShareAt look for the share, and opens nothing.
 */
#include "platform/WindowsCommon.h"

#include <io.h>
#include <vector>

namespace sorvex::platform {

namespace {

// Measures first, then converts into a string of that size. Passing the byte count instead of -1
// keeps a terminator out of the result. A failed conversion gives length 0 and so an empty string,
// which wide tells from empty input by looking at text.
std::wstring toWide(const std::string& text, DWORD flags)
{
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                            result.data(), length);
    }
    return result;
}

// Each UTF-16 unit as UTF-8 encodes code points, pairs joined and lone
// surrogates as if they were code points.
std::string keepingLoneSurrogates(const wchar_t* text)
{
    std::string result;
    for (const wchar_t* unit = text; *unit != L'\0'; ++unit) {
        char32_t point = static_cast<char16_t>(*unit);
        if (IS_HIGH_SURROGATE(unit[0]) && IS_LOW_SURROGATE(unit[1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. For the last unit, unit[1]
            // is the terminator, which is no low surrogate.
            point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<char16_t>(unit[1]) - 0xDC00);
            ++unit;
        }
        if (point < 0x80) {
            result += static_cast<char>(point);
        } else if (point < 0x800) {
            result += static_cast<char>(0xC0 | point >> 6);
            result += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            // A lone surrogate comes through here: D800 becomes ED A0 80.
            result += static_cast<char>(0xE0 | point >> 12);
            result += static_cast<char>(0x80 | (point >> 6 & 0x3F));
            result += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | point >> 18);
            result += static_cast<char>(0x80 | (point >> 12 & 0x3F));
            result += static_cast<char>(0x80 | (point >> 6 & 0x3F));
            result += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return result;
}

// Whether the network path whose host's name begins at host reaches the
// pipe file system there: the share "pipe", and a name in it.
bool pipeShareAt(const std::wstring& path, std::size_t host)
{
    // In `\\SERVER\pipe\x` host is 2 and share 9; the path must be longer than 9 + 5, so a name
    // has to follow the last backslash. An empty host fails share > host + 1, as does the 0 of a
    // missing backslash.
    const std::size_t share = path.find(L'\\', host) + 1; // 0 when there is none
    constexpr wchar_t pipe[] = L"pipe\\";
    constexpr std::size_t pipeLength = sizeof pipe / sizeof pipe[0] - 1;
    return share > host + 1 && path.size() > share + pipeLength &&
           _wcsnicmp(path.c_str() + share, pipe, pipeLength) == 0;
}

} // namespace

std::optional<std::wstring> wide(const std::string& text)
{
    std::wstring result = toWide(text, MB_ERR_INVALID_CHARS);
    if (result.empty() && !text.empty()) {
        return std::nullopt;
    }
    return result;
}

std::wstring wideForShowing(const std::string& text)
{
    return toWide(text, 0);
}

std::string utf8(const wchar_t* text)
{
    // The length -1 counts the terminator too, so even an empty text measures 1 and 0 can only
    // mean failure.
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length == 0) {
        return keepingLoneSurrogates(text);
    }
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, result.data(), length, nullptr,
                        nullptr);
    result.pop_back(); // the terminator
    return result;
}

std::wstring longPathOf(const std::wstring& full)
{
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\??\\", 0) == 0) {
        return full;
    }
    if (full.rfind(L"\\\\.\\", 0) == 0) {
        return L"\\\\?\\" + full.substr(4);
    }
    // Comes after the other prefixes, since `\\?\` and `\\.\` begin with two backslashes as well.
    // `\\server\share\a` becomes `\\?\UNC\server\share\a`.
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

std::wstring fullPathOf(const std::wstring& name)
{
    // The system's own spelling, which the Win32 calls pass on as it is and
    // GetFullPathNameW would take for a path on the current drive.
    if (name.rfind(L"\\??\\", 0) == 0) {
        return name;
    }
    std::vector<wchar_t> full(MAX_PATH);
    // On success the length leaves the terminator out and is below the buffer's size; otherwise it
    // is the size needed. The loop asks again because the current directory can change between
    // calls.
    for (;;) {
        const DWORD length =
            GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return {};
        }
        if (length < full.size()) {
            return std::wstring(full.data(), length);
        }
        full.resize(length); // the size it asks for counts the terminator
    }
}

bool namesPipe(const std::wstring& name)
{
    const std::wstring full = fullPathOf(name);
    const std::wstring network = L"\\\\";
    const std::wstring longNetwork = L"\\\\?\\UNC\\";
    const std::wstring systemNetwork = L"\\??\\UNC\\";
    const std::wstring systemPipe = L"\\??\\pipe\\";
    // The UNC forms go first: the last test would take `\\?\UNC\SERVER\pipe\x` for host "?" and
    // share "UNC", and miss the pipe.
    if (full.rfind(longNetwork, 0) == 0) {
        return pipeShareAt(full, longNetwork.size());
    }
    if (full.rfind(systemNetwork, 0) == 0) {
        return pipeShareAt(full, systemNetwork.size());
    }
    if (full.size() > systemPipe.size() &&
        _wcsnicmp(full.c_str(), systemPipe.c_str(), systemPipe.size()) == 0) {
        return true;
    }
    // `\\.\pipe\` and `\\?\pipe\` read as the share "pipe" of the host "."
    // or "?", as `\\SERVER\pipe\` does.
    return full.rfind(network, 0) == 0 && pipeShareAt(full, network.size());
}

HANDLE handleOf(std::FILE* stream)
{
    // The handle still belongs to the stream, which closes it.
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

HANDLE openForQuery(const std::wstring& name)
{
    // Access 0 asks for attributes only, and directories open only with
    // FILE_FLAG_BACKUP_SEMANTICS. Failure is INVALID_HANDLE_VALUE, not null.
    return CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool identityOf(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    // The high half is widened before the shift, which 32 bits could not hold: high 1 and low 2
    // give 0x100000002.
    identity = {information.dwVolumeSerialNumber,
                std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    return true;
}

} // namespace sorvex::platform
