// sorvex.exe as Windows users meet it, end to end: other programs that open
// its files, killed runs, every spelling of an output path, hidden files,
// NUL and standard input as input, named pipes as output, names Windows
// cannot hold, the console, and what the executable carries; and, inside
// this process, the flushes around a replacement's rename and which
// existing outputs are replaced. Windows only; ctest runs it under wine.
#include "app/ConsoleSink.h"
#include "app/Converter.h"
#include "platform/ConsoleWindows.h"
#include "platform/Replacement.h"
#include "platform/ReplacementWindows.h"
#include "platform/WindowsCommon.h"
#include "support/ExpectedConsole.h"
#include "support/ExpectedWav.h"
#include "support/Fixtures.h"
#include "support/Run.h"
#include "support/Skip.h"
#include "support/System.h"
#include "support/WideText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sorvex {
namespace {

using test::Bytes;
using test::conversion;
using test::converting;
using test::expectedWav;
using test::repeatFrame;
using test::Report;
using test::WavFields;
using test::wide;

// A path as the system spells it, with backslashes.
std::string native(const std::string& path)
{
    return std::filesystem::u8path(path).make_preferred().u8string();
}

// A program the tests start, by its full path under wine's drives too.
std::wstring programPath(const std::string& built)
{
    wchar_t full[32768];
    const DWORD length = GetFullPathNameW(wide(built).c_str(), 32768, full, nullptr);
    return std::wstring(full, length);
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Opens name the way virus scanners, the search indexer and sync clients
// do: read access, sharing reading and writing but not deletion.
Handle openAsScanner(const std::string& name)
{
    const HANDLE handle =
        CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

const Bytes stereoFrame = test::ac3Frame(test::k48k448, 2, false);
const Report stereoReport3{48000, 3 * 1792, 448000, 3 * 1536, 3};
const WavFields stereoFields3 = test::stereo448(3);
// What an earlier run left under the output's name: the WAV file of one
// frame, which may be replaced.
const Bytes oldOutput = expectedWav(test::stereo448(1), stereoFrame);

// A conversion long enough that other programs and stops meet it while it
// writes: 537.6 MB of clean frames.
constexpr std::uint32_t largeFrames = 300000;
const Report largeReport{48000, std::uint64_t{largeFrames} * 1792, 448000,
                         std::uint64_t{largeFrames} * 1536, largeFrames};
const WavFields largeFields = test::stereo448(largeFrames);
constexpr std::uint64_t largeWavSize = test::RiffHeaderSize + std::uint64_t{largeFrames} * 1792;

// Whether the file at path is the WAV file of the large input at input: its
// header byte for byte, then the input itself; names the first difference.
::testing::AssertionResult isLargeWav(const std::string& path, const std::string& input)
{
    std::ifstream wav(std::filesystem::u8path(path), std::ios::binary);
    std::ifstream data(std::filesystem::u8path(input), std::ios::binary);
    Bytes header(test::RiffHeaderSize);
    wav.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    const std::string headerDifference =
        test::firstDifference(test::expectedWavHeader(largeFields, largeFrames * 1792), header);
    if (!headerDifference.empty()) {
        return ::testing::AssertionFailure() << "header: " << headerDifference;
    }
    std::vector<char> a(1 << 20);
    std::vector<char> b(1 << 20);
    for (std::uint64_t offset = 0;; offset += static_cast<std::uint64_t>(wav.gcount())) {
        wav.read(a.data(), static_cast<std::streamsize>(a.size()));
        data.read(b.data(), static_cast<std::streamsize>(b.size()));
        if (wav.gcount() != data.gcount() ||
            !std::equal(a.begin(), a.begin() + wav.gcount(), b.begin())) {
            return ::testing::AssertionFailure() << "data differs after data offset " << offset;
        }
        if (wav.gcount() == 0) {
            return ::testing::AssertionSuccess();
        }
    }
}

// Wine answers for its own build, which Windows does not have.
bool runsUnderWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A drive letter mapped onto a directory for the length of a test, as subst
// maps one (DefineDosDevice). Wine keeps its drives as links in the
// prefix's dosdevices directory and does not follow DefineDosDevice, so
// there the mapping is such a link, made by ln. Wine tells neither when a
// program of its host ends nor how, so the mapping is known by what it
// leads to: a file only this test's directory holds.
class MappedDrive {
public:
    explicit MappedDrive(const std::string& directory)
    {
        using UnixName = char*(CDECL*)(const wchar_t*);
        const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        const auto unixPath = [unixName](const std::wstring& name) {
            char* path = unixName(name.c_str());
            std::string result = path != nullptr ? path : "";
            HeapFree(GetProcessHeap(), 0, path);
            return result;
        };
        target = wide(native(directory));
        const std::string marker = "mapped-" + std::to_string(GetCurrentProcessId());
        test::writeFile(directory + "/" + marker, {});
        // M: to Y:, from one picked by the process id, so that tests that
        // run at once seldom try the same.
        constexpr DWORD letters = 13;
        const DWORD first = GetCurrentProcessId() / 4 % letters;
        for (DWORD n = 0; n < letters && drive.empty(); ++n) {
            const auto letter = static_cast<wchar_t>(L'M' + (first + n) % letters);
            const std::wstring name = {letter, L':'};
            if ((GetLogicalDrives() & (1u << (letter - L'A'))) != 0) {
                continue;
            }
            std::string link;
            if (unixName == nullptr) {
                if (!DefineDosDeviceW(0, name.c_str(), target.c_str())) {
                    continue;
                }
            } else {
                // "C:\" is the prefix's dosdevices/c:/ ; ln refuses a letter
                // another test took meanwhile.
                const std::string c = unixPath(L"C:\\");
                link = c.substr(0, c.size() - 3) + static_cast<char>(std::tolower(letter)) + ':';
                test::run("/", {"/bin/ln", "-sT", unixPath(target), link});
            }
            const std::wstring markerOnDrive = name + L"\\" + wide(marker);
            for (int i = 0; i < 30 && drive.empty(); ++i) {
                if (GetFileAttributesW(markerOnDrive.c_str()) != INVALID_FILE_ATTRIBUTES) {
                    drive = name;
                    wineLink = link;
                } else {
                    Sleep(100);
                }
            }
            if (drive.empty() && unixName == nullptr) {
                DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, name.c_str(),
                                 target.c_str());
            }
        }
        std::filesystem::remove(std::filesystem::u8path(directory + "/" + marker));
    }
    ~MappedDrive()
    {
        if (!wineLink.empty()) {
            test::run("/", {"/bin/rm", wineLink});
        } else if (!drive.empty()) {
            DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive.c_str(),
                             target.c_str());
        }
    }
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;

    // "Q:", or empty when no letter could be mapped.
    std::string letter() const { return std::filesystem::path(drive).u8string(); }

private:
    std::wstring drive;
    std::wstring target;
    std::string wineLink;
};

// sorvex.exe started by CreateProcessW on a command line of wide text, so
// that a lone surrogate reaches it as one; standard input from input (an
// inheritable copy of it is made), or NUL. Standard output and standard
// error go together to a file, which makes standard output a disk file as
// `sorvex ... > log.txt` does.
test::RunResult runWide(const std::string& cwd, const std::vector<std::wstring>& args,
                        HANDLE input = INVALID_HANDLE_VALUE)
{
    const HANDLE self = GetCurrentProcess();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    wchar_t tempDir[MAX_PATH];
    wchar_t logName[MAX_PATH];
    GetTempPathW(MAX_PATH, tempDir);
    GetTempFileNameW(tempDir, L"out", 0, logName);
    const Handle log(CreateFileW(logName, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                 FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    HANDLE childInput = INVALID_HANDLE_VALUE;
    if (input == INVALID_HANDLE_VALUE) {
        childInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    } else {
        DuplicateHandle(self, input, self, &childInput, 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
    const Handle inputCopy(childInput);
    std::wstring commandLine = test::quotedArgument(programPath(test::sorvexExecutable()));
    for (const std::wstring& arg : args) {
        commandLine += L" " + test::quotedArgument(arg);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = log.get();
    startup.hStdError = log.get();
    PROCESS_INFORMATION created{};
    test::RunResult result;
    if (!CreateProcessW(programPath(test::sorvexExecutable()).c_str(), commandLine.data(), nullptr,
                        nullptr, TRUE, 0, nullptr, wide(native(cwd)).c_str(), &startup, &created)) {
        ADD_FAILURE() << "sorvex.exe did not start: error " << GetLastError();
        return result;
    }
    CloseHandle(created.hThread);
    WaitForSingleObject(created.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(created.hProcess, &status);
    CloseHandle(created.hProcess);
    result.status = static_cast<int>(status);
    SetFilePointer(log.get(), 0, nullptr, FILE_BEGIN);
    char buffer[65536];
    DWORD count = 0;
    while (ReadFile(log.get(), buffer, sizeof buffer, &count, nullptr) && count > 0) {
        result.out.append(buffer, count);
    }
    return result;
}

// A named pipe served as a program that reads one serves it: instances of
// the pipe wait for clients, and each connection, whoever makes it, is read
// to its end. Each instance serves one connection.
class PipeReader {
public:
    PipeReader(const std::wstring& name, DWORD count)
        : stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        for (DWORD i = 0; i < count; ++i) {
            const HANDLE pipe =
                CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, count, 65536, 65536, 0, nullptr);
            if (pipe == INVALID_HANDLE_VALUE) {
                ADD_FAILURE() << "no pipe instance: error " << GetLastError();
                continue;
            }
            auto instance = std::make_unique<Instance>();
            instance->pipe.reset(pipe);
            instance->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            instance->waiting.hEvent = instance->event.get();
            if (!ConnectNamedPipe(instance->pipe.get(), &instance->waiting) &&
                GetLastError() == ERROR_PIPE_CONNECTED) {
                SetEvent(instance->event.get());
            }
            instances.push_back(std::move(instance));
        }
        server = std::thread([this] { serve(); });
    }
    ~PipeReader()
    {
        if (server.joinable()) {
            connections();
        }
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // What each connection carried, in the order they came, once the
    // writer has ended.
    std::vector<Bytes> connections()
    {
        SetEvent(stop.get());
        server.join();
        for (const auto& instance : instances) {
            if (instance->connectable) {
                CancelIoEx(instance->pipe.get(), &instance->waiting);
                DWORD ignored = 0;
                GetOverlappedResult(instance->pipe.get(), &instance->waiting, &ignored, TRUE);
            }
        }
        return carried;
    }

private:
    struct Instance {
        Handle pipe;
        Handle event;
        OVERLAPPED waiting{};
        bool connectable = true;
    };

    void serve()
    {
        for (;;) {
            std::vector<HANDLE> events;
            std::vector<Instance*> waiting;
            for (const auto& instance : instances) {
                if (instance->connectable) {
                    events.push_back(instance->event.get());
                    waiting.push_back(instance.get());
                }
            }
            // Last, so that a connection made before the end is read first.
            events.push_back(stop.get());
            const DWORD index = WaitForMultipleObjects(static_cast<DWORD>(events.size()),
                                                       events.data(), FALSE, INFINITE) -
                                WAIT_OBJECT_0;
            if (index >= waiting.size()) {
                return;
            }
            carried.push_back(readToEnd(*waiting[index]));
        }
    }

    static Bytes readToEnd(Instance& instance)
    {
        instance.connectable = false;
        Bytes bytes;
        char buffer[65536];
        for (;;) {
            OVERLAPPED reading{};
            reading.hEvent = instance.event.get();
            ResetEvent(reading.hEvent);
            DWORD count = 0;
            if (!ReadFile(instance.pipe.get(), buffer, sizeof buffer, nullptr, &reading) &&
                GetLastError() != ERROR_IO_PENDING) {
                return bytes; // the client has gone: ERROR_BROKEN_PIPE
            }
            if (!GetOverlappedResult(instance.pipe.get(), &reading, &count, TRUE)) {
                return bytes;
            }
            bytes.insert(bytes.end(), buffer, buffer + count);
        }
    }

    Handle stop;
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<Bytes> carried;
    std::thread server;
};

class WindowsCommandLine : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }
    test::RunResult sorvex(const std::vector<std::string>& args) const
    {
        test::RunResult result = test::runSorvex(dir.path(), args);
        EXPECT_EQ("", result.err);
        return result;
    }
    // Every file under the directory, by its path from there, sorted.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        const std::filesystem::path root = std::filesystem::u8path(dir.path());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_directory()) {
                names.push_back(entry.path().lexically_relative(root).generic_u8string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    void removeAllBut(const std::string& kept) const
    {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::u8path(dir.path()))) {
            if (entry.path().filename().u8string() != kept) {
                std::filesystem::remove_all(entry.path());
            }
        }
    }
    // The size of the temporary file that replaces out.wav; 0 while there is
    // none. Listed, not opened: nothing else can open it.
    std::uint64_t temporarySize() const
    {
        WIN32_FIND_DATAW found{};
        const HANDLE search =
            FindFirstFileW(wide(native(file(".out.wav.sorvex-*"))).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return 0;
        }
        FindClose(search);
        return std::uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow;
    }

    test::TempDir dir;
};

// A program that opens every new file of the directory to read it, as a
// virus scanner does, while a large conversion runs: the temporary file
// refuses it each time, and the run completes.
TEST_F(WindowsCommandLine, ScannerCannotTakeTheTemporaryFile)
{
    struct Case {
        const char* what;
        const char* sharing; // the scanner's: r(ead), w(rite), d(elete)
    };
    const Case cases[] = {
        {"sharing reading and writing, as virus scanners and indexers do", "rw"},
        {"sharing deletion too", "rwd"},
    };
    test::writeRepeated(file("in.ac3"), stereoFrame, largeFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file("out.wav"), oldOutput);
        const test::TempDir control; // the stop file, out of the scanner's sight
        test::Child scanner(dir.path(), {SORVEX_TEST_SCANNER, native(dir.path()),
                                         native(control.file("stop")), c.sharing});
        ASSERT_TRUE(scanner.readUntil("scanning\n"));
        const test::RunResult result = sorvex({"in.ac3", "out.wav"});
        test::writeFile(control.file("stop"), {});
        const test::RunResult scanned = scanner.wait();

        // Another program may hold the old output past the rename's retries;
        // the run then fails with nothing left.
        if (result.status == 0) {
            EXPECT_EQ(conversion("in.ac3", "out.wav", largeReport), result.out);
            EXPECT_TRUE(isLargeWav(file("out.wav"), file("in.ac3")));
        } else {
            EXPECT_EQ(conversion("in.ac3", "out.wav", largeReport) +
                          "Impossible to write output file 'out.wav'\r\n",
                      result.out);
            EXPECT_BYTES_EQ(oldOutput, test::readFile(file("out.wav")));
        }
        EXPECT_EQ((std::vector<std::string>{"in.ac3", "out.wav"}), files());
        // The scanner's lines: how often it opened a file, how often the
        // file refused it, its name.
        std::istringstream lines(scanned.out);
        unsigned refused = 0;
        std::string name;
        std::getline(lines, name); // "scanning"
        for (unsigned opened = 0, refusals = 0;
             lines >> opened >> refusals >> std::ws && std::getline(lines, name);) {
            if (name.rfind(".out.wav.sorvex-", 0) == 0) {
                EXPECT_EQ(0u, opened) << name;
                refused += refusals;
            }
        }
        EXPECT_GT(refused, 0u) << "the scanner never met the temporary file:\n" << scanned.out;
    }
}

// The old output open in another program when the new file is to take its
// name: the rename is tried again for a few seconds.
TEST_F(WindowsCommandLine, OutputHeldByAnotherProgram)
{
    struct Case {
        const char* what;
        bool letGo; // a second after the run began writing, else after the run
    };
    const Case cases[] = {
        {"let go of while the rename is tried again", true},
        {"held past the rename's retries", false},
    };
    const Bytes input = repeatFrame(stereoFrame, 3);
    test::writeFile(file("in.ac3"), input);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file("out.wav"), oldOutput);
        Handle held = openAsScanner(file("out.wav"));
        ASSERT_TRUE(held);
        test::Child run(dir.path(), {test::sorvexExecutable(), "in.ac3", "out.wav"});
        ASSERT_TRUE(run.readUntil("Writing frames in out.wav\r\n"));
        if (c.letGo) {
            Sleep(1000);
            held.reset();
        }
        const test::RunResult result = run.wait();
        held.reset();
        if (c.letGo) {
            EXPECT_EQ(conversion("in.ac3", "out.wav", stereoReport3), result.out);
            EXPECT_EQ(0, result.status);
            EXPECT_BYTES_EQ(expectedWav(stereoFields3, input), test::readFile(file("out.wav")));
        } else {
            EXPECT_EQ(conversion("in.ac3", "out.wav", stereoReport3) +
                          "Impossible to write output file 'out.wav'\r\n" +
                          test::reasonLine(test::Reason::AccessDenied),
                      result.out);
            EXPECT_EQ(test::failureStatus(), result.status);
            EXPECT_BYTES_EQ(oldOutput, test::readFile(file("out.wav")));
        }
        EXPECT_EQ((std::vector<std::string>{"in.ac3", "out.wav"}), files());
    }
}

// TerminateProcess, as Task Manager's End task does, at two points of the
// writing: the temporary file goes with the process's handles.
TEST_F(WindowsCommandLine, KilledRunLeavesNothing)
{
    struct Case {
        const char* what;
        std::uint64_t writtenBeforeTheStop;
    };
    const Case cases[] = {
        {"as the writing begins", 0},
        {"halfway through the writing", largeWavSize / 2},
    };
    test::writeRepeated(file("in.ac3"), stereoFrame, largeFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file("out.wav"), oldOutput);
        test::Child run(dir.path(), {test::sorvexExecutable(), "in.ac3", "out.wav"});
        ASSERT_TRUE(run.readUntil("Writing frames in out.wav\r\n"));
        const ULONGLONG giveUp = GetTickCount64() + 30000;
        while (temporarySize() < c.writtenBeforeTheStop && GetTickCount64() < giveUp) {
        }
        run.signal(0);
        const test::RunResult result = run.wait();
        EXPECT_EQ(1, result.status) << "the run ended before it was stopped";
        EXPECT_BYTES_EQ(oldOutput, test::readFile(file("out.wav")));
        EXPECT_EQ((std::vector<std::string>{"in.ac3", "out.wav"}), files());
        removeAllBut("in.ac3");
    }
}

// Output names in the spellings Windows takes, each over an existing file:
// the file lands where the name leads, and no temporary file stays, there
// or anywhere else. "c" is a directory on the temporary directory's drive,
// "q" the root of a drive mapped for the test, whose current directory is
// q/sub. In the names, {c} stands for c's full path and {q} for the drive.
struct Spelling {
    const char* name;
    const char* cwd; // "c" or "q/sub"; the input is there
    const char* output;
    const char* landing; // under the test's directory
    bool hostPathOnWine; // wine reads the name as a path of its Unix host
};

// Past 260 characters with the rest of the path.
const std::string longDir(120, 'd');
const std::string longName = std::string(130, 'n') + ".wav";
const std::string longPath = longDir + "\\" + longName;
const std::string longGenericPath = longDir + "/" + longName;

void PrintTo(const Spelling& spelling, std::ostream* out)
{
    *out << spelling.output;
}

class OutputSpelling : public WindowsCommandLine, public ::testing::WithParamInterface<Spelling> {};

TEST_P(OutputSpelling, LandsWhereTheNameLeads)
{
    const Spelling& spelling = GetParam();
    SKIP_UNLESS(!spelling.hostPathOnWine || !runsUnderWine(),
                "wine reads " << spelling.output << " as a path of its Unix host");
    std::filesystem::create_directories(std::filesystem::u8path(file("q/sub")));
    const std::string c = native(file("c"));
    ASSERT_TRUE(CreateDirectoryW(wide("\\\\?\\" + c).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(wide("\\\\?\\" + c + "\\" + longDir).c_str(), nullptr));
    const MappedDrive mapped(file("q"));
    const std::string q = mapped.letter();
    SKIP_UNLESS_INSTALLED(
        !q.empty(), "no drive letter could be mapped (DefineDosDevice, or wine's dosdevices)");
    // What cmd keeps for a drive's current directory, and GetFullPathName
    // reads for a drive-relative name.
    const std::wstring driveVariable = L"=" + wide(q);
    ASSERT_TRUE(SetEnvironmentVariableW(driveVariable.c_str(), wide(q + "\\sub").c_str()));
    const auto spelled = [&](std::string text) {
        for (const auto& [token, value] : {std::pair<std::string, std::string>{"{c}", c},
                                           {"{q}", q},
                                           {"{long}", longPath},
                                           {"{longGeneric}", longGenericPath}}) {
            for (std::size_t at; (at = text.find(token)) != std::string::npos;) {
                text.replace(at, token.size(), value);
            }
        }
        return text;
    };
    const std::string cwdUnder = spelling.cwd;
    const std::string output = spelled(spelling.output);
    const std::string landing = spelled(spelling.landing);
    const Bytes input = repeatFrame(stereoFrame, 3);
    test::writeFile(file(cwdUnder + "/in.ac3"), input);
    test::writeFile(file(landing), oldOutput);

    const std::string cwd = cwdUnder == "c" ? c : q + "\\sub";
    const test::RunResult result = test::runSorvex(cwd, {"in.ac3", output});
    SetEnvironmentVariableW(driveVariable.c_str(), nullptr);
    EXPECT_EQ(conversion("in.ac3", output, stereoReport3), result.out);
    EXPECT_EQ(0, result.status);
    EXPECT_BYTES_EQ(expectedWav(stereoFields3, input), test::readFile(file(landing)));
    std::vector<std::string> expected = {cwdUnder + "/in.ac3", landing};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, files());
}

// An output whose full path is 250 characters, short of the limit that
// applies where long paths are off, beside its temporary file, whose name
// is 15 characters longer: made through the `\\?\` form of its path, it is
// no path too long.
TEST_F(WindowsCommandLine, TemporaryFileLongerThanTheLimit)
{
    const std::string directory = native(dir.path());
    ASSERT_LT(directory.size() + 20, 250u);
    const std::string name = std::string(250 - directory.size() - 1 - 4, 'n') + ".wav";
    const std::string output = directory + "\\" + name;
    ASSERT_EQ(250u, output.size());
    const Bytes input = repeatFrame(stereoFrame, 3);
    test::writeFile(file("in.ac3"), input);
    test::writeFile(file(name), oldOutput);
    const test::RunResult result = test::runSorvex(dir.path(), {"in.ac3", output});
    EXPECT_EQ(conversion("in.ac3", output, stereoReport3), result.out);
    EXPECT_EQ(0, result.status);
    EXPECT_BYTES_EQ(expectedWav(stereoFields3, input), test::readFile(file(name)));
    EXPECT_EQ((std::vector<std::string>{"in.ac3", name}), files());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OutputSpelling,
    ::testing::Values(
        Spelling{"QuestionMarkPrefix", "c", "\\\\?\\{c}\\out.wav", "c/out.wav", false},
        Spelling{"DotPrefix", "c", "\\\\.\\{c}\\out.wav", "c/out.wav", false},
        Spelling{"QuestionMarkPrefixPast260Characters", "c", "\\\\?\\{c}\\{long}",
                 "c/{longGeneric}", false},
        Spelling{"RootOfTheCurrentDrive", "q/sub", "\\out.wav", "q/out.wav", false},
        Spelling{"RootOfTheCurrentDriveWithASlash", "q/sub", "/out.wav", "q/out.wav", true},
        Spelling{"DriveRelativeFromAnotherDrive", "c", "{q}out.wav", "q/sub/out.wav", false},
        Spelling{"DriveRelativeOnTheCurrentDrive", "q/sub", "{q}out.wav", "q/sub/out.wav", false}),
    [](const ::testing::TestParamInfo<Spelling>& info) { return std::string(info.param.name); });

// A replaced file keeps what Explorer hides and what marks a system file;
// the new contents are marked for backup, as any changed file. A read-only
// one is not replaced.
TEST_F(WindowsCommandLine, ReplacedFileKeepsItsAttributes)
{
    struct Case {
        const char* what;
        DWORD before;
        DWORD after;
        bool replaced;
    };
    const Case cases[] = {
        {"hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, true},
        {"hidden, system, backed up", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, true},
        {"plain, backed up", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE, true},
        {"read-only", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, false},
    };
    constexpr DWORD compared = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    const Bytes input = repeatFrame(stereoFrame, 3);
    test::writeFile(file("in.ac3"), input);
    const std::wstring output = wide(file("out.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file("out.wav"), oldOutput);
        ASSERT_TRUE(SetFileAttributesW(output.c_str(), c.before));
        const test::RunResult result = sorvex({"in.ac3", "out.wav"});
        EXPECT_EQ(c.after, GetFileAttributesW(output.c_str()) & compared);
        if (c.replaced) {
            EXPECT_EQ(conversion("in.ac3", "out.wav", stereoReport3), result.out);
            EXPECT_BYTES_EQ(expectedWav(stereoFields3, input), test::readFile(file("out.wav")));
        } else {
            EXPECT_EQ(converting("in.ac3", "out.wav") +
                          "Impossible to open output file 'out.wav'\r\n" +
                          test::reasonLine(test::Reason::AccessDenied),
                      result.out);
            EXPECT_BYTES_EQ(oldOutput, test::readFile(file("out.wav")));
        }
        EXPECT_EQ((std::vector<std::string>{"in.ac3", "out.wav"}), files());
        SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// NUL reads as an empty file, as /dev/null does: the lines of a stream with
// no frame, whether the output is named or NUL itself. A device gives no
// name to derive one from, nor does standard input by its POSIX name.
TEST_F(WindowsCommandLine, NulAsInputHoldsNoFrame)
{
    const std::string noFrame = "Reading statistics in NUL\r\n" +
                                test::reportLines({0, 0, 0, 0, 0}) +
                                "No AC3 frame found in 'NUL'\r\n";
    for (const std::string output : {"out.wav", "NUL"}) {
        SCOPED_TRACE(output);
        const test::RunResult result = sorvex({"NUL", output});
        EXPECT_EQ(converting("NUL", output) + noFrame, result.out);
        EXPECT_EQ(test::failureStatus(), result.status);
        EXPECT_EQ(std::vector<std::string>{}, files());
    }
    for (const std::string input : {"NUL", "/dev/stdin"}) {
        SCOPED_TRACE(input);
        const test::RunResult result = sorvex({input});
        EXPECT_EQ(test::banner + "Input file '" + input +
                      "' is not a file: name the output file\r\n",
                  result.out);
        EXPECT_EQ(test::failureStatus(), result.status);
        EXPECT_EQ(std::vector<std::string>{}, files());
    }
}

// On a console, names in any script read as typed: the screen itself, read
// back from a console of the test's own (headless under wine). The letters
// are ones a console gives one cell each.
TEST_F(WindowsCommandLine, ConsoleShowsNamesInAnyScript)
{
    const std::string in = "Musique \xC3\xA9t\xC3\xA9 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 "
                           "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0.ac3";
    const std::string out = "Sortie \xC3\xA9t\xC3\xA9 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.wav";
    test::writeFile(file(in), repeatFrame(stereoFrame, 3));
    const std::string shown = file("screen.txt");
    std::wstring commandLine = L"screen \"" + wide(native(shown)) + L"\" \"" +
                               programPath(test::sorvexExecutable()) + L"\" \"" + wide(in) +
                               L"\" \"" + wide(out) + L"\"";
    const std::wstring helper = programPath(SORVEX_TEST_CONSOLE_SCREEN);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    ASSERT_TRUE(CreateProcessW(helper.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, wide(native(dir.path())).c_str(),
                               &startup, &created));
    WaitForSingleObject(created.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(created.hProcess, &status);
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    ASSERT_EQ(0u, status);
    const Bytes screen = test::readFile(shown);
    EXPECT_EQ(conversion(in, out, stereoReport3), std::string(screen.begin(), screen.end()));
}

// A named pipe as output is opened once, by the writing: nothing looks the
// name up before, which would connect to the pipe as a client. A reader
// with one instance, or with four, meets a single client, which carries the
// whole WAV file; sorvex's standard output is a file here, so that the
// check for the WAV file going there looks the name up as well.
TEST_F(WindowsCommandLine, NamedPipeAsOutputGetsOneConnection)
{
    struct Case {
        const char* what;
        const char* prefix;
        DWORD instances;
    };
    const Case cases[] = {
        {"one instance", "\\\\.\\pipe\\", 1},
        {"four instances", "\\\\.\\pipe\\", 4},
        {"four instances, the name spelled with slashes", "//./pipe/", 4},
        {"four instances, the name under \\\\?\\", "\\\\?\\pipe\\", 4},
        // Looked up as a file, the name would take the one instance.
        {"one instance, the name in the system's own \\??\\", "\\??\\pipe\\", 1},
    };
    const Bytes input = repeatFrame(stereoFrame, 3);
    test::writeFile(file("in.ac3"), input);
    int served = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name =
            "sorvex-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++served);
        PipeReader reader(wide("\\\\.\\pipe\\" + name), c.instances);
        const std::string output = c.prefix + name;
        const test::RunResult result = runWide(dir.path(), {L"in.ac3", wide(output)});
        EXPECT_EQ(conversion("in.ac3", output, stereoReport3), result.out);
        EXPECT_EQ(0, result.status);
        const std::vector<Bytes> connections = reader.connections();
        ASSERT_EQ(1u, connections.size());
        EXPECT_BYTES_EQ(expectedWav(stereoFields3, input), connections[0]);
        EXPECT_EQ(std::vector<std::string>{"in.ac3"}, files());
    }
}

// Names with a lone surrogate, which a command line carries and no file
// name can: refused with the line for the input or the output, the name
// shown as it came (its surrogate in UTF-8's three bytes), and nothing
// opened or made under the name with U+FFFD in its place, which is there.
TEST_F(WindowsCommandLine, NameWithALoneSurrogateIsRefused)
{
    struct Case {
        const char* what;
        std::vector<std::wstring> args;
        std::string expected;
    };
    const std::string output = "a\xED\xA0\x80"
                               "b.wav";
    const std::string input = "in\xED\xB0\x80";
    const Case cases[] = {
        {"a high surrogate in the output name",
         {L"in.ac3", L"a\xD800"
                     L"b.wav"},
         converting("in.ac3", output) + "Impossible to open output file '" + output +
             "'\r\nReason: No Unicode translation\r\n"},
        {"a low surrogate ending the input name",
         {L"in\xDC00"},
         converting(input, input + ".wav") + "Can't open stdio file \"" + input +
             "\" in mode \"rb\"\r\nReason: No Unicode translation\r\n"},
    };
    const Bytes frames = repeatFrame(stereoFrame, 3);
    test::writeFile(file("in.ac3"), frames);
    test::writeFile(file("in\xEF\xBF\xBD"), frames);
    test::writeFile(file("a\xEF\xBF\xBD"
                         "b.wav"),
                    oldOutput);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::RunResult result = runWide(dir.path(), c.args);
        EXPECT_EQ(c.expected, result.out);
        EXPECT_EQ(test::failureStatus(), result.status);
        EXPECT_EQ((std::vector<std::string>{"a\xEF\xBF\xBD"
                                            "b.wav",
                                            "in.ac3", "in\xEF\xBF\xBD"}),
                  files());
        EXPECT_BYTES_EQ(oldOutput, test::readFile(file("a\xEF\xBF\xBD"
                                                       "b.wav")));
    }
}

// /dev/stdin names standard input, as on POSIX systems: a pipe, as from
// `type`, ffmpeg or PowerShell 7, read once; a file redirected with `<`.
// Either way the bytes pass unchanged, and the file replaces an old one.
TEST_F(WindowsCommandLine, StandardInputByItsPosixName)
{
    // Larger than the view's window and than any pipe's buffer.
    constexpr std::uint32_t frames = 1000;
    const Report report{48000, frames * 1792, 448000, frames * 1536, frames};
    const WavFields fields = test::stereo448(frames);
    // Frames that hold CR LF and Ctrl+Z, which a text-mode read would change.
    Bytes frame = stereoFrame;
    std::copy_n("\r\n\x1A", 3, frame.begin() + 100);
    const Bytes input = repeatFrame(test::withCheckWords(frame), frames);
    test::writeFile(file("in.ac3"), input);
    for (const bool piped : {true, false}) {
        SCOPED_TRACE(piped ? "a pipe" : "a file redirected with <");
        test::writeFile(file("out.wav"), oldOutput);
        Handle source;
        std::thread writer;
        if (piped) {
            HANDLE reading = nullptr;
            HANDLE writing = nullptr;
            ASSERT_TRUE(CreatePipe(&reading, &writing, nullptr, 0));
            source.reset(reading);
            writer = std::thread([writing, &input] {
                for (std::size_t done = 0; done < input.size();) {
                    DWORD count = 0;
                    if (!WriteFile(
                            writing, input.data() + done,
                            static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 65536)),
                            &count, nullptr)) {
                        break;
                    }
                    done += count;
                }
                CloseHandle(writing);
            });
        } else {
            source = openAsScanner(file("in.ac3"));
            ASSERT_TRUE(source);
        }
        const test::RunResult result =
            runWide(dir.path(), {L"/dev/stdin", L"out.wav"}, source.get());
        source.reset(); // a writer the run did not read to the end stops
        if (writer.joinable()) {
            writer.join();
        }
        EXPECT_EQ(conversion("/dev/stdin", "out.wav", report), result.out);
        EXPECT_EQ(0, result.status);
        EXPECT_BYTES_EQ(expectedWav(fields, input), test::readFile(file("out.wav")));
        EXPECT_EQ((std::vector<std::string>{"in.ac3", "out.wav"}), files());
    }
}

// Which names lead into the named pipe file system, told from the full path
// alone: the share "pipe" of any host, with a name in it.
TEST(WindowsNames, PipesAreToldFromTheFullPath)
{
    struct Case {
        const wchar_t* name;
        bool pipe;
    };
    const Case cases[] = {
        {L"\\\\.\\pipe\\a", true},
        {L"\\\\.\\PIPE\\a", true},
        {L"//./pipe/a", true},
        {L"\\\\?\\pipe\\a", true},
        {L"\\\\server\\pipe\\a", true},
        {L"\\\\?\\UNC\\server\\pipe\\a", true},
        {L"\\??\\pipe\\a", true},
        {L"\\??\\PIPE\\a", true},
        {L"\\??\\UNC\\server\\pipe\\a", true},
        {L"\\??\\pipe\\", false},
        {L"\\??\\C:\\pipe\\a", false},
        {L"\\\\.\\pipe\\", false}, // the file system's root
        {L"\\\\.\\pipes\\a", false},
        {L"\\\\server\\share\\pipe\\a", false}, // a directory named pipe
        {L"\\\\.\\C:\\pipe\\a", false},
        {L"\\\\?\\UNC\\server\\share\\a", false},
        {L"pipe\\a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.pipe, platform::namesPipe(c.name)) << test::utf8(c.name);
    }
}

// The `\\?\` form of a full path, which the temporary file is made through:
// wine takes long paths without it, Windows with long paths off does not.
TEST(WindowsNames, LongFormOfAFullPath)
{
    struct Case {
        const wchar_t* full;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\dir\\out.wav", L"\\\\?\\C:\\dir\\out.wav"},
        {L"\\\\server\\share\\out.wav", L"\\\\?\\UNC\\server\\share\\out.wav"},
        {L"\\\\.\\C:\\dir\\out.wav", L"\\\\?\\C:\\dir\\out.wav"},
        {L"\\\\?\\C:\\dir\\out.wav", L"\\\\?\\C:\\dir\\out.wav"},
        {L"\\??\\C:\\dir\\out.wav", L"\\??\\C:\\dir\\out.wav"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(c.expected), platform::longPathOf(c.full)) << test::utf8(c.full);
    }
}

// An existing output is replaced only when it is empty or a WAV file, as
// its first bytes tell, read while another program holds it open for
// reading and writing. Anything else, such as a second stream named as the
// output, is refused and left as it is, with nothing made beside it. (The
// line for that refusal is the shared code's.)
TEST_F(WindowsCommandLine, OnlyAnEmptyOrWavFileIsReplaced)
{
    struct Case {
        const char* what;
        Bytes held;
        bool replaced;
    };
    // A RIFF-like file's first twelve bytes: its kind, a size, its form.
    const auto riffStart = [](const char* kind, const char* form) {
        Bytes bytes;
        test::appendText(bytes, kind);
        test::appendLe32(bytes, 4);
        test::appendText(bytes, form);
        return bytes;
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"a WAV file", oldOutput, true},
        {"an RF64 WAV file's start", riffStart("RF64", "WAVE"), true},
        {"a BW64 WAV file's start", riffStart("BW64", "WAVE"), true},
        {"a stream", repeatFrame(stereoFrame, 3), false},
        {"shorter than a WAV file's start", {'R', 'I', 'F', 'F'}, false},
        {"a RIFF file of another form", riffStart("RIFF", "AVI "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file("out.wav"), c.held);
        const Handle other(CreateFileW(wide(file("out.wav")).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(INVALID_HANDLE_VALUE, other.get());
        platform::OpenedOutput output = platform::openOutput(file("out.wav"));
        if (c.replaced) {
            ASSERT_NE(nullptr, output.stream);
            EXPECT_TRUE(output.replacement.pending());
            std::fclose(output.stream);
            EXPECT_TRUE(output.replacement.discard());
        } else {
            EXPECT_EQ(nullptr, output.stream);
            EXPECT_EQ(platform::OutputRefused::NotAWavFile, output.refused);
            EXPECT_FALSE(output.replacement.pending());
        }
        EXPECT_BYTES_EQ(c.held, test::readFile(file("out.wav")));
        EXPECT_EQ(std::vector<std::string>{"out.wav"}, files());
    }
}

// What the flushes of a replacement met, seen through a stand-in for
// FlushFileBuffers: for each, whether the temporary file still stood beside
// the output, not yet renamed; and the console lines, from a stand-in
// console.
struct FlushWatch {
    std::string temporaries; // a pattern that lists them
    std::size_t failing = 0; // the flush that fails, from 1; 0 for none
    std::vector<bool> temporaryStood;
    std::wstring console;
};
FlushWatch watch;

BOOL WINAPI watchedFlush(HANDLE file)
{
    // Listed, not opened: nothing else can open it.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide(native(watch.temporaries)).c_str(), &found);
    watch.temporaryStood.push_back(search != INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
    }
    if (watch.temporaryStood.size() == watch.failing) {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    return FlushFileBuffers(file);
}

BOOL WINAPI anyStreamIsAConsole(HANDLE, LPDWORD mode)
{
    *mode = 0;
    return TRUE;
}

BOOL WINAPI watchedConsole(HANDLE, const VOID* text, DWORD count, LPDWORD written, LPVOID)
{
    watch.console.append(static_cast<const wchar_t*>(text), count);
    *written = count;
    return TRUE;
}

// Puts the stand-ins in place for a test's length.
class Watched {
public:
    Watched()
        : flush(platform::useReplacementCalls({watchedFlush})),
          console(platform::useConsoleCalls({anyStreamIsAConsole, watchedConsole}))
    {
    }
    ~Watched()
    {
        platform::useReplacementCalls(flush);
        platform::useConsoleCalls(console);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

private:
    platform::ReplacementCalls flush;
    platform::ConsoleCalls console;
};

// Replacing a file, the new data reaches the disk before the rename, and the
// rename after it; a new name is not flushed. A flush that fails is a
// failed write: its line, the old file untouched, nothing left. The
// conversion runs in this process, so that the stand-ins see it.
TEST_F(WindowsCommandLine, ReplacementIsFlushedAroundItsRename)
{
    struct Case {
        const char* what;
        bool oldFile;
        std::size_t failing;
        std::vector<bool> temporaryStood; // at each flush
    };
    const Case cases[] = {
        {"over an old file", true, 0, {true, false}},
        {"under a new name", false, 0, {}},
        {"a flush that fails", true, 1, {true}},
    };
    const Bytes input = repeatFrame(stereoFrame, 3);
    test::writeFile(file("in.ac3"), input);
    const std::string in = file("in.ac3");
    const std::string out = file("out.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.oldFile) {
            test::writeFile(out, oldOutput);
        }
        watch = FlushWatch{file(".out.wav.sorvex-*"), c.failing, {}, {}};
        int status = 0;
        {
            const Watched watched;
            StandardConsole console(/*toStandardError=*/false);
            status = convertAc3ToWav(in, out, ConversionOptions{}, console);
        }
        std::string lines = conversion(in, out, stereoReport3).substr(test::banner.size());
        EXPECT_EQ(c.temporaryStood, watch.temporaryStood);
        if (c.failing != 0) {
            lines +=
                "Impossible to write output file '" + out + "'\r\nReason: I/O device error\r\n";
            EXPECT_EQ(wide(lines), watch.console);
            EXPECT_EQ(-1, status);
            EXPECT_BYTES_EQ(oldOutput, test::readFile(out));
        } else {
            EXPECT_EQ(wide(lines), watch.console);
            EXPECT_EQ(0, status);
            EXPECT_BYTES_EQ(expectedWav(stereoFields3, input), test::readFile(out));
        }
        EXPECT_EQ((std::vector<std::string>{"in.ac3", "out.wav"}), files());
        removeAllBut("in.ac3");
    }
}

// The flush after the rename failing: the new file stands under the name,
// and publish tells that the rename may not have reached the disk.
TEST_F(WindowsCommandLine, RenameThatCouldNotBeFlushedIsTold)
{
    test::writeFile(file("out.wav"), oldOutput);
    platform::OpenedOutput output = platform::openOutput(file("out.wav"));
    ASSERT_NE(nullptr, output.stream);
    const Bytes written = expectedWav(stereoFields3, repeatFrame(stereoFrame, 3));
    ASSERT_EQ(written.size(), std::fwrite(written.data(), 1, written.size(), output.stream));
    ASSERT_EQ(0, std::fclose(output.stream));
    watch = FlushWatch{file(".out.wav.sorvex-*"), 2, {}, {}};
    platform::Published published = platform::Published::Failed;
    {
        const Watched watched;
        published = output.replacement.publish();
    }
    EXPECT_EQ(platform::Published::RenamedNotSynced, published);
    EXPECT_EQ((std::vector<bool>{true, false}), watch.temporaryStood);
    EXPECT_BYTES_EQ(written, test::readFile(file("out.wav")));
    EXPECT_EQ(std::vector<std::string>{"out.wav"}, files());
}

// The manifest as the system reads it (a malformed one makes no activation
// context, and Windows would not start the program), and the version
// information Explorer's Properties show.
TEST(WindowsExecutable, CarriesItsManifestAndVersion)
{
    const std::wstring executable = programPath(test::sorvexExecutable());
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = executable.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    const HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(INVALID_HANDLE_VALUE, context) << "error " << GetLastError();
    const auto setting = [context](const wchar_t* space, const wchar_t* name) {
        wchar_t value[64] = {};
        SIZE_T length = 0;
        return QueryActCtxSettingsW(0, context, space, name, value, 64, &length) ? value
                                                                                 : std::wstring();
    };
    EXPECT_EQ(L"true",
              setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware"));
    EXPECT_EQ(L"UTF-8",
              setting(L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage"));
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    EXPECT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &runLevel,
                             sizeof runLevel, nullptr));
    EXPECT_EQ(ACTCTX_RUN_LEVEL_AS_INVOKER, runLevel.RunLevel);
    ReleaseActCtx(context);

    // The Windows versions it was written for, by the identifiers Windows
    // gives them.
    const HMODULE image = LoadLibraryExW(executable.c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, image);
    const HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(nullptr, found);
    const auto* text = static_cast<const char*>(LockResource(LoadResource(image, found)));
    const std::string manifest(text, SizeofResource(image, found));
    FreeLibrary(image);
    for (const char* windows : {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",    // 10 and 11
                                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",    // 8.1
                                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",    // 8
                                "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"}) { // 7
        EXPECT_NE(std::string::npos, manifest.find(std::string("<supportedOS Id=\"") + windows))
            << windows;
    }

    std::vector<char> info(GetFileVersionInfoSizeW(executable.c_str(), nullptr));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(
        GetFileVersionInfoW(executable.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    ASSERT_EQ(3, std::sscanf(SORVEX_VERSION, "%u.%u.%u", &major, &minor, &patch));
    EXPECT_EQ(major << 16 | minor, fixed->dwFileVersionMS);
    EXPECT_EQ(patch << 16, fixed->dwFileVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
    const auto field = [&info](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT count = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        return VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value),
                              &count) &&
                       count > 0
                   ? std::wstring(value)
                   : std::wstring();
    };
    EXPECT_EQ(L"sorvex", field(L"ProductName"));
    EXPECT_EQ(wide(SORVEX_VERSION), field(L"FileVersion"));
    EXPECT_EQ(wide(SORVEX_VERSION), field(L"ProductVersion"));
    EXPECT_EQ(L"sorvex.exe", field(L"OriginalFilename"));
    EXPECT_EQ(L"Copyright (c) 2026 the sorvex authors - MIT License", field(L"LegalCopyright"));
    EXPECT_EQ(L"sorvex - wraps AC-3 and E-AC-3 streams into WAV files without decoding them",
              field(L"FileDescription"));
}

// What takes the name while a run reads a pipe that pauses is looked at
// again just before the rename: a text file written in place, one moved
// over, one made under a name that was free stay as they are, with the
// line; another run's WAV file under the free name is replaced.
TEST_F(WindowsCommandLine, WhatTakesTheNameDuringTheRunIsExamined)
{
    const Bytes input = repeatFrame(stereoFrame, 3);
    const Bytes text = {'t', 'e', 'x', 't', '\r', '\n'};
    struct Case {
        const char* what;
        bool existing;
        bool moved;   // else written under the name
        bool another; // another run's WAV file, which is replaced
    };
    const Case cases[] = {
        {"a text file written in place", true, false, false},
        {"a text file moved over", true, true, false},
        {"a text file made under a free name", false, false, false},
        {"another run's WAV file under a free name", false, false, true},
    };
    const std::wstring output = wide(native(file("out.wav")));
    const std::wstring temporaries = wide(native(file(".out.wav.sorvex-*")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.existing) {
            test::writeFile(file("out.wav"), oldOutput);
        }
        HANDLE reading = nullptr;
        HANDLE writing = nullptr;
        ASSERT_TRUE(CreatePipe(&reading, &writing, nullptr, 0));
        Handle source(reading);
        std::thread writer([&, writing] {
            // Once the run has examined the name and made its temporary file.
            for (int wait = 0; wait < 10000; ++wait) {
                WIN32_FIND_DATAW found{};
                const HANDLE search = FindFirstFileW(temporaries.c_str(), &found);
                if (search != INVALID_HANDLE_VALUE) {
                    FindClose(search);
                    break;
                }
                Sleep(1);
            }
            const Bytes taking = c.another ? test::otherWav("another run's") : text;
            if (c.moved) {
                test::writeFile(file("aside.txt"), taking);
                MoveFileExW(wide(native(file("aside.txt"))).c_str(), output.c_str(),
                            MOVEFILE_REPLACE_EXISTING);
            } else {
                test::writeFile(file("out.wav"), taking);
            }
            DWORD count = 0;
            WriteFile(writing, input.data(), static_cast<DWORD>(input.size()), &count, nullptr);
            CloseHandle(writing);
        });
        const test::RunResult result =
            runWide(dir.path(), {L"/dev/stdin", L"out.wav"}, source.get());
        source.reset();
        writer.join();
        if (c.another) {
            EXPECT_EQ(conversion("/dev/stdin", "out.wav", stereoReport3), result.out);
            EXPECT_EQ(0, result.status);
            EXPECT_BYTES_EQ(expectedWav(stereoFields3, input), test::readFile(file("out.wav")));
        } else {
            EXPECT_EQ(conversion("/dev/stdin", "out.wav", stereoReport3) +
                          "Output file 'out.wav' exists and is not a WAV file\r\n",
                      result.out);
            EXPECT_EQ(test::failureStatus(), result.status);
            EXPECT_BYTES_EQ(text, test::readFile(file("out.wav")));
        }
        EXPECT_EQ((std::vector<std::string>{"out.wav"}), files());
        removeAllBut("");
    }
}

} // namespace
} // namespace sorvex
