/*
 * Starts a child process with Windows handles and collects its output and exit code. The
 * constructor joins the child to a pipe for standard output and a temporary file for standard
 * error. readUntil and wait both append to the same out, so wait returns the whole output,
 * whatever was read before. The destructor ends a child nobody waited for and closes the handles
 * last.
 */
#include "support/Run.h"

#include "support/WideText.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>

namespace sorvex::test {

namespace {

// False at the end of either source: a pipe whose writers have all closed makes ReadFile fail,
// while a file at its end succeeds with a count of 0.
bool readSome(HANDLE handle, std::string& text)
{
    char buffer[65536];
    DWORD count = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &count, nullptr) || count == 0) {
        return false;
    }
    text.append(buffer, count);
    return true;
}

HANDLE handleOf(std::intptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}

std::intptr_t valueOf(HANDLE handle)
{
    return reinterpret_cast<std::intptr_t>(handle);
}

} // namespace

Child::Child(const std::string& cwd, const std::vector<std::string>& argv)
{
    // Handles made with this can be inherited, which the child needs in order to use them as its
    // standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    wchar_t errName[MAX_PATH];
    wchar_t tempDir[MAX_PATH];
    GetTempPathW(MAX_PATH, tempDir);
    GetTempFileNameW(tempDir, L"err", 0, errName);
    // Standard error goes to a file, so that neither pipe can fill up and
    // block the child while the other is read.
    const HANDLE err =
        CreateFileW(errName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
    if (err == INVALID_HANDLE_VALUE || !CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        throw std::runtime_error("cannot capture a child's output");
    }
    // The reading end stays with the parent: a child that inherited it would keep its own output
    // pipe open for reading.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    // The program by its full path, as the parent sees it; a bare name is
    // searched for on PATH.
    std::wstring program = wide(argv.at(0));
    if (program.find_first_of(L"/\\") != std::wstring::npos) {
        wchar_t full[32768];
        GetFullPathNameW(program.c_str(), 32768, full, nullptr);
        program = full;
    }
    std::wstring commandLine = quotedArgument(program);
    for (std::size_t i = 1; i < argv.size(); ++i) {
        commandLine += L" " + quotedArgument(wide(argv[i]));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outWrite;
    startup.hStdError = err;
    PROCESS_INFORMATION created{};
    const std::wstring directory = wide(cwd);
    const wchar_t* const application =
        program.find_first_of(L"/\\") != std::wstring::npos ? program.c_str() : nullptr;
    // Under wine a start now and then fails before the program runs at all;
    // that says nothing of the program, so the start is tried again.
    constexpr int startAttempts = 3;
    bool started = false;
    DWORD startError = 0;
    for (int attempt = 0; attempt < startAttempts && !started; ++attempt) {
        if (attempt > 0) {
            Sleep(200);
        }
        // CreateProcessW may write to the command line it is given, hence data() and not c_str().
        // The TRUE lets the child inherit the handles.
        started = CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, directory.c_str(), &startup, &created) != 0;
        // Read at once, before another system call can replace the error.
        startError = started ? 0 : GetLastError();
    }
    // The parent's copy of the writing end must go: while it is open the pipe never ends, and wait
    // would read forever.
    CloseHandle(outWrite);
    CloseHandle(input);
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(err);
        throw std::runtime_error("cannot start " + argv[0] + ": error " +
                                 std::to_string(startError));
    }
    CloseHandle(created.hThread);
    process = valueOf(created.hProcess);
    outHandle = valueOf(outRead);
    errHandle = valueOf(err);
}

Child::~Child()
{
    // wait returns only once the terminated process is gone, so its handles are closed after its
    // end. Closing errHandle then lets the system delete the temporary file.
    if (!waited) {
        TerminateProcess(handleOf(process), 1);
        wait();
    }
    CloseHandle(handleOf(process));
    CloseHandle(handleOf(outHandle));
    CloseHandle(handleOf(errHandle));
}

bool Child::readUntil(const std::string& marker)
{
    // Searches all the text so far, so a marker split between two reads is found, and one already
    // read returns true without reading again.
    while (out.find(marker) == std::string::npos) {
        if (!readSome(handleOf(outHandle), out)) {
            return false;
        }
    }
    return true;
}

void Child::signal(int) const
{
    // Only the end of the program can be asked for here.
    TerminateProcess(handleOf(process), 1);
}

RunResult Child::wait()
{
    // The output is drained before waiting for the process: a child blocked on a full pipe would
    // never end.
    while (readSome(handleOf(outHandle), out)) {
    }
    WaitForSingleObject(handleOf(process), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handleOf(process), &code);
    waited = true;
    RunResult result;
    result.out = out;
    result.status = static_cast<int>(code);
    // The child wrote through an inherited handle that shares this file position, which now stands
    // after its last byte; without the rewind nothing would be read.
    SetFilePointer(handleOf(errHandle), 0, nullptr, FILE_BEGIN);
    while (readSome(handleOf(errHandle), result.err)) {
    }
    return result;
}

bool onPath(const std::string& program)
{
    wchar_t found[MAX_PATH];
    return SearchPathW(nullptr, wide(program).c_str(), L".exe", MAX_PATH, found, nullptr) != 0;
}

} // namespace sorvex::test
