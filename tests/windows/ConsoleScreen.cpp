// Runs a program on this process's own console and writes what the console
// then shows, row by row with trailing blanks cut, as UTF-8 to a file; exits
// with the program's exit code. Started with CREATE_NO_WINDOW, it has a
// console of its own without a window (a headless one under wine).
//   sorvex_test_console_screen RESULTFILE PROGRAM [ARGUMENTS...]
#include "support/WideText.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using sorvex::test::quotedArgument;
using sorvex::test::utf8;

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: sorvex_test_console_screen RESULTFILE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE keyboard =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    // Wide enough that no line of the program wraps.
    constexpr SHORT columns = 400;
    constexpr SHORT rows = 200;
    if (screen == INVALID_HANDLE_VALUE || keyboard == INVALID_HANDLE_VALUE ||
        !SetConsoleScreenBufferSize(screen, COORD{columns, rows})) {
        std::fprintf(stderr, "no console to run on\n");
        return 2;
    }
    std::wstring commandLine = quotedArgument(argv[2]);
    for (int i = 3; i < argc; ++i) {
        commandLine += L" " + quotedArgument(argv[i]);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = keyboard;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &created)) {
        std::fprintf(stderr, "cannot start the program\n");
        return 2;
    }
    WaitForSingleObject(created.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(created.hProcess, &code);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen, &info);
    std::wstring shown;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::wstring row(static_cast<std::size_t>(columns), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                    &read);
        row.resize(
            row.find_last_not_of(L' ') == std::wstring::npos ? 0 : row.find_last_not_of(L' ') + 1);
        // The row the cursor rests on holds nothing when the last line ended.
        if (y < info.dwCursorPosition.Y || !row.empty()) {
            shown += row + L"\r\n";
        }
    }
    std::FILE* result = _wfopen(argv[1], L"wb");
    if (result == nullptr) {
        return 2;
    }
    const std::string bytes = utf8(shown);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), result) == bytes.size();
    return std::fclose(result) == 0 && written ? static_cast<int>(code) : 2;
}
