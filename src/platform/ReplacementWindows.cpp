#include "platform/Replacement.h"

#include "platform/Process.h"
#include "platform/Streams.h"
#include "platform/WindowsCommon.h"

#include <fcntl.h>
#include <io.h>

// Sections: the replacement's state, publish and discard; opening what the
// output name leads to.
namespace sorvex::platform {

struct Replacement::State {
    std::string directory; // UTF-8, for messages
    std::wstring temporary;
    std::wstring target;
    std::string temporaryBase; // UTF-8, for messages
};

void Replacement::StateDeleter::operator()(State* pending) const
{
    delete pending;
}

std::string Replacement::temporaryName() const
{
    return state ? state->directory + "/" + state->temporaryBase : std::string();
}

bool Replacement::publish()
{
    if (!state) {
        return false;
    }
    if (!MoveFileExW(state->temporary.c_str(), state->target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        discard();
        return false;
    }
    keepOnStop();
    state.reset();
    return true;
}

bool Replacement::discard()
{
    if (!state) {
        return true;
    }
    const bool removed =
        DeleteFileW(state->temporary.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    keepOnStop();
    if (removed) {
        state.reset();
    }
    return removed;
}

namespace {

// A stream that owns handle, or null (and the handle closed).
std::FILE* adopt(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    return adoptForWriting(fd);
}

} // namespace

namespace detail {

std::optional<std::FILE*> openDirectly(const std::string& name)
{
    return openFile(name, "wb"); // NUL, a console, a pipe
}

OpenedOutput openReplacement(const std::string& name)
{
    const std::size_t slash = name.find_last_of("/\\");
    std::unique_ptr<Replacement::State, Replacement::StateDeleter> state(new Replacement::State);
    state->directory = slash == std::string::npos ? "." : name.substr(0, slash);
    if (state->directory.empty()) {
        state->directory = name.substr(0, 1); // the root
    }
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty()) {
        return {};
    }
    state->target = wide(name);
    // A file the program could not write before is not replaced now.
    const DWORD attributes = GetFileAttributesW(state->target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return {};
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        state->temporaryBase = temporaryNameFor(base);
        const std::string temporary = state->directory + "/" + state->temporaryBase;
        state->temporary = wide(temporary);
        const HANDLE handle = CreateFileW(state->temporary.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            return {};
        }
        removeOnStop(NoFile, temporary); // only once the file is this program's own
        OpenedOutput output;
        output.replacement = Replacement(std::move(state));
        output.stream = adopt(handle);
        if (output.stream == nullptr) {
            output.replacement.discard();
        }
        return output;
    }
    return {};
}

} // namespace detail

} // namespace sorvex::platform
