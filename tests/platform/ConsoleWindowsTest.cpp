// The wide-text path of the console lines, with the console calls replaced:
// what a console is given, piece by piece.
#include "platform/ConsoleWindows.h"
#include "platform/Console.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sorvex::platform {
namespace {

// The console the calls stand in for: what it was given, call by call, and
// how much of each call it takes.
struct FakeConsole {
    bool isConsole = true;
    DWORD takes = ~DWORD{0}; // characters per call at most
    bool fails = false;
    std::vector<std::wstring> calls;
};
FakeConsole fake;

BOOL WINAPI fakeGetMode(HANDLE, LPDWORD mode)
{
    *mode = 0;
    return fake.isConsole ? TRUE : FALSE;
}

BOOL WINAPI fakeWriteWide(HANDLE, const VOID* text, DWORD count, LPDWORD written, LPVOID)
{
    fake.calls.emplace_back(static_cast<const wchar_t*>(text), count);
    *written = fake.fails ? 0 : std::min(count, fake.takes);
    return fake.fails ? FALSE : TRUE;
}

class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = FakeConsole{};
        previous = useConsoleCalls({fakeGetMode, fakeWriteWide});
        stream = _wfopen(std::filesystem::u8path(dir.file("redirected")).c_str(), L"wb");
        ASSERT_NE(nullptr, stream);
    }
    void TearDown() override
    {
        useConsoleCalls(previous);
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
    // What the console shows: the calls' text as far as each was taken.
    std::wstring shown() const
    {
        std::wstring text;
        for (const std::wstring& call : fake.calls) {
            text += call.substr(0, std::min<std::size_t>(call.size(), fake.takes));
        }
        return text;
    }

    test::TempDir dir;
    std::FILE* stream = nullptr;
    ConsoleCalls previous{};
};

TEST_F(Console, GetsTheTextWideInPiecesItTakes)
{
    struct Case {
        const char* what;
        std::string text;
        DWORD takes;
        std::wstring shown;
        std::size_t calls;
    };
    // 8191 letters, then a character outside the 16-bit range: the pair
    // that stands for it would straddle the first 8192.
    const std::string longLine = std::string(8191, 'a') + "\xF0\x9F\x98\x80" + "b";
    const std::wstring longShown = std::wstring(8191, L'a') + L"\U0001F600" + L"b";
    const Case cases[] = {
        {"a line in several scripts", "\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC\r\n", ~DWORD{0},
         L"\u00E9t\u00E9 \u6771\u4EAC\r\n", 1},
        {"a console that takes three at a time", "caf\xC3\xA9 au lait", 3, L"caf\u00E9 au lait", 4},
        {"a pair never split between two calls", longLine, ~DWORD{0}, longShown, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeConsole{};
        fake.takes = c.takes;
        EXPECT_TRUE(writeConsole(stream, c.text));
        EXPECT_EQ(c.shown, shown());
        EXPECT_EQ(c.calls, fake.calls.size());
        for (const std::wstring& call : fake.calls) {
            EXPECT_FALSE(IS_HIGH_SURROGATE(call.back()));
        }
    }
}

TEST_F(Console, ReportsAConsoleThatTakesNothing)
{
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the call fails" : "the call takes nothing");
        fake = FakeConsole{};
        fake.fails = fails;
        fake.takes = 0;
        EXPECT_FALSE(writeConsole(stream, "line\r\n"));
        EXPECT_EQ(1u, fake.calls.size());
    }
}

TEST_F(Console, RedirectedTakesTheBytesAsTheyAre)
{
    fake.isConsole = false;
    const std::string text = "\xC3\xA9t\xC3\xA9\r\n";
    EXPECT_TRUE(writeConsole(stream, text));
    std::fclose(stream);
    stream = nullptr;
    EXPECT_BYTES_EQ(test::Bytes(text.begin(), text.end()), test::readFile(dir.file("redirected")));
    EXPECT_TRUE(fake.calls.empty());
}

} // namespace
} // namespace sorvex::platform
