#include "platform/Console.h"

#include "platform/ConsoleWindows.h"
#include "platform/WindowsCommon.h"

#include <algorithm>

namespace sorvex::platform {

namespace {

ConsoleCalls calls{GetConsoleMode, WriteConsoleW};

// Text for one WriteConsoleW call, which older consoles limit; a piece
// never ends between the two halves of a surrogate pair.
constexpr std::size_t longestPiece = 8192;

bool writeWide(HANDLE console, const std::wstring& text)
{
    for (std::size_t done = 0; done < text.size();) {
        std::size_t piece = std::min(text.size() - done, longestPiece);
        if (piece < text.size() - done && IS_HIGH_SURROGATE(text[done + piece - 1])) {
            --piece;
        }
        DWORD written = 0;
        if (!calls.writeWide(console, text.data() + done, static_cast<DWORD>(piece), &written,
                             nullptr) ||
            written == 0) {
            return false;
        }
        done += std::min<std::size_t>(written, piece);
    }
    return true;
}

} // namespace

ConsoleCalls useConsoleCalls(const ConsoleCalls& replacement)
{
    const ConsoleCalls previous = calls;
    calls = replacement;
    return previous;
}

bool writeConsole(std::FILE* stream, const std::string& text)
{
    // What the stream holds goes first, so that lines keep their order.
    if (std::fflush(stream) != 0) {
        return false;
    }
    const HANDLE handle = handleOf(stream);
    DWORD mode = 0;
    if (calls.getMode(handle, &mode)) {
        return writeWide(handle, wideForShowing(text));
    }
    return detail::writeBytes(stream, text); // redirected: UTF-8 and CR LF as they are
}

} // namespace sorvex::platform
