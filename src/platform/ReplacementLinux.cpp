#include "platform/Replacement.h"

#include "platform/Process.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Sections: link resolution and free temporary names; the replacement's
// state, publish and discard; opening what the output name leads to.
namespace sorvex::platform {

namespace {

void closeQuietly(int fd)
{
    if (fd >= 0) {
        close(fd);
    }
}

// The name a chain of symbolic links ends at, so that the link stays and its
// target is replaced. Empty when the chain cannot be followed.
std::string resolveLinks(std::string path)
{
    constexpr int maxLinks = 40;
    for (int i = 0; i < maxLinks; ++i) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            return errno == ENOENT ? path : std::string();
        }
        if (!S_ISLNK(status.st_mode)) {
            return path;
        }
        // The size lstat gives is only a hint (0 for some links of /proc).
        std::string target(std::max<std::size_t>(static_cast<std::size_t>(status.st_size), 255) + 1,
                           '\0');
        ssize_t length = 0;
        while ((length = readlink(path.c_str(), target.data(), target.size())) >= 0 &&
               static_cast<std::size_t>(length) == target.size()) {
            target.resize(2 * target.size());
        }
        if (length <= 0) {
            return {};
        }
        target.resize(static_cast<std::size_t>(length));
        // A relative target counts from the link's directory.
        const std::size_t slash = path.rfind('/');
        if (target.front() == '/' || slash == std::string::npos) {
            path = target;
        } else {
            path.resize(slash + 1);
            path += target;
        }
    }
    return {};
}

// A temporary name for base that is free in directory, or empty.
std::string freeTemporaryName(int directory, const std::string& base)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryNameFor(base);
        struct stat status {};
        if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT) {
            return name;
        }
    }
    return {};
}

std::string procPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

struct Replacement::State {
    int directory = -1; // where the file goes
    std::string directoryName;
    std::string target;    // its name there
    int unnamedFile = -1;  // an unnamed file, linked under temporary only on publish
    std::string temporary; // the temporary name, once the file has one
    // The mode of the file replaced, set again just before the rename: an
    // ordinary user's writes clear the set-user-ID and set-group-ID bits.
    std::optional<mode_t> keptMode;

    ~State()
    {
        closeQuietly(unnamedFile);
        closeQuietly(directory);
    }
};

void Replacement::StateDeleter::operator()(State* pending) const
{
    delete pending;
}

std::string Replacement::temporaryName() const
{
    if (!state || state->temporary.empty()) {
        return {};
    }
    return state->directoryName + "/" + state->temporary;
}

bool Replacement::publish()
{
    if (!state) {
        return false;
    }
    if (state->unnamedFile >= 0) {
        // A name for the unnamed file (another, should one be taken
        // meanwhile), then the rename that replaces.
        bool linked = false;
        for (int attempt = 0; attempt < 10 && !linked; ++attempt) {
            const std::string name = freeTemporaryName(state->directory, state->target);
            linked =
                !name.empty() && linkat(AT_FDCWD, procPath(state->unnamedFile).c_str(),
                                        state->directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (linked) {
                state->temporary = name;
            } else if (name.empty() || errno != EEXIST) {
                break;
            }
        }
        if (!linked) {
            discard();
            return false;
        }
        removeOnStop(state->directory, state->temporary);
    }
    if (state->keptMode) {
        fchmodat(state->directory, state->temporary.c_str(), *state->keptMode, 0);
    }
    if (renameat(state->directory, state->temporary.c_str(), state->directory,
                 state->target.c_str()) != 0) {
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
    bool removed = true;
    if (!state->temporary.empty()) {
        removed = unlinkat(state->directory, state->temporary.c_str(), 0) == 0 || errno == ENOENT;
        keepOnStop();
    }
    if (removed) {
        state.reset(); // closing an unnamed file removes it
    }
    return removed;
}

namespace detail {

std::optional<std::FILE*> openDirectly(const std::string& name)
{
    // Opening a device or a pipe neither creates nor empties anything.
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return adoptForWriting(fd);
    }
    closeQuietly(fd); // it became a regular file meanwhile
    return std::nullopt;
}

OpenedOutput openReplacement(const std::string& name)
{
    const std::string path = resolveLinks(name);
    const std::size_t slash = path.rfind('/');
    std::unique_ptr<Replacement::State, Replacement::StateDeleter> state(new Replacement::State);
    state->directoryName = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (state->directoryName.size() > 1 && state->directoryName.back() == '/') {
        state->directoryName.pop_back();
    }
    state->target = slash == std::string::npos ? path : path.substr(slash + 1);
    if (state->target.empty()) {
        return {};
    }
    state->directory = open(state->directoryName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (state->directory < 0) {
        return {};
    }
    struct stat existing {};
    const bool exists = fstatat(state->directory, state->target.c_str(), &existing, 0) == 0;
    // A file the program could not write before is not replaced now.
    if (exists && faccessat(state->directory, state->target.c_str(), W_OK, AT_EACCESS) != 0) {
        return {};
    }
    constexpr mode_t newFileMode = 0666; // less the umask, as any new file
    int fd = openat(state->directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileMode);
    // An unnamed file can only be given a name through /proc.
    if (fd >= 0 && access(procPath(fd).c_str(), F_OK) != 0) {
        closeQuietly(fd);
        fd = -1;
    }
    if (fd >= 0) {
        state->unnamedFile = fd;
        fd = dup(fd);
    } else {
        state->temporary = freeTemporaryName(state->directory, state->target);
        if (state->temporary.empty()) {
            return {};
        }
        fd = openat(state->directory, state->temporary.c_str(),
                    O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, newFileMode);
        if (fd < 0) {
            state->temporary.clear();
            return {};
        }
        // Only once the file is this program's own.
        removeOnStop(state->directory, state->temporary);
    }
    if (exists) {
        state->keptMode = existing.st_mode & 07777;
        fchmod(fd, *state->keptMode); // where the file system keeps modes
    }
    OpenedOutput output;
    output.replacement = Replacement(std::move(state));
    output.stream = adoptForWriting(fd);
    if (output.stream == nullptr) {
        output.replacement.discard();
    }
    return output;
}

} // namespace detail

} // namespace sorvex::platform
