// Stands in for a virus scanner, the search indexer or a sync client: reads
// every file of a directory as it appears or changes, opened the way they
// open files (read access, sharing reading and writing, "rw", or deletion
// too, "rwd"), and tries again while a file refuses it, until the stop file
// appears.
// Then prints a line for each name: how often the file was opened, how often
// it refused, and the name.
//   sorvex_test_scanner DIRECTORY STOPFILE rw|rwd
#include "support/WideText.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <map>
#include <string>
#include <vector>

namespace {

using sorvex::test::utf8;

struct Seen {
    ULONGLONG size = ~0ULL;
    FILETIME written{};
    unsigned opened = 0;
    unsigned refused = 0;
};

bool sameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Reads the whole file, as a scan would; false when it cannot be opened.
bool scan(const std::wstring& path, DWORD sharing)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::vector<char> buffer(1 << 20);
    DWORD count = 0;
    while (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr) &&
           count > 0) {
    }
    CloseHandle(file);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: sorvex_test_scanner DIRECTORY STOPFILE rw|rwd\n");
        return 2;
    }
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE |
                          (std::wstring(argv[3]) == L"rwd" ? FILE_SHARE_DELETE : 0);
    _setmode(_fileno(stdout), _O_BINARY); // lines end in "\n" alone
    const std::wstring directory = argv[1];
    const std::wstring stop = argv[2];
    std::map<std::wstring, Seen> seen;
    // "scanning" once what the directory held at the start has been read.
    for (bool first = true; GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES;
         first = false) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
        for (BOOL more = search != INVALID_HANDLE_VALUE; more;
             more = FindNextFileW(search, &found)) {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                continue;
            }
            Seen& file = seen[found.cFileName];
            const ULONGLONG size = ULONGLONG{found.nFileSizeHigh} << 32 | found.nFileSizeLow;
            if (size == file.size && sameTime(found.ftLastWriteTime, file.written)) {
                continue; // scanned as it is now
            }
            if (scan(directory + L"\\" + found.cFileName, sharing)) {
                ++file.opened;
                file.size = size;
                file.written = found.ftLastWriteTime;
            } else {
                ++file.refused;
            }
        }
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
        }
        if (first) {
            std::printf("scanning\n");
            std::fflush(stdout);
        }
        Sleep(1);
    }
    for (const auto& [name, file] : seen) {
        std::printf("%u %u %s\n", file.opened, file.refused, utf8(name).c_str());
    }
    return 0;
}
