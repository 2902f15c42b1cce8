#include "io/Platform.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex::platform {

namespace {

FileIdentity identityOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The one temporary name a stopping signal removes, set while such a name
// exists. Only async-signal-safe calls read it.
volatile std::sig_atomic_t cleanupArmed = 0;
int cleanupDirectory = -1;
std::array<char, 256> cleanupName{};

extern "C" void removeAndStop(int signal)
{
    if (cleanupArmed != 0) {
        unlinkat(cleanupDirectory, cleanupName.data(), 0);
    }
    // The handler was reset to the default on entry: the signal, pending
    // until this returns, then stops the program as it would have.
    raise(signal);
}

void installStopHandlers()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            continue; // as under nohup: ignored it stays
        }
        struct sigaction stop {};
        stop.sa_handler = removeAndStop;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESETHAND;
        sigaction(signal, &stop, nullptr);
    }
}

void armCleanup(int directory, const std::string& name)
{
    installStopHandlers();
    cleanupArmed = 0;
    cleanupDirectory = directory;
    std::memcpy(cleanupName.data(), name.c_str(), name.size() + 1);
    cleanupArmed = 1;
}

void disarmCleanup()
{
    cleanupArmed = 0;
}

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
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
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

// A hidden name next to base that is free in directory, or empty.
std::string freeTemporaryName(int directory, const std::string& base)
{
    // Short enough for any file system's name limit.
    const std::string stem = "." + base.substr(0, 200) + ".sorvex-";
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i) {
            name += letters[pick(random)];
        }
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

    ~State()
    {
        closeQuietly(unnamedFile);
        closeQuietly(directory);
    }
};

bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.volume == b.volume && a.file == b.file;
}

bool operator==(const FileState& a, const FileState& b)
{
    return a.identity == b.identity && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed;
}

bool operator!=(const FileState& a, const FileState& b)
{
    return !(a == b);
}

std::optional<FileState> stateOf(std::FILE* stream)
{
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0) {
        return std::nullopt;
    }
    return FileState{identityOf(status), static_cast<std::uint64_t>(status.st_size),
                     nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

std::optional<NameInfo> examine(const std::string& name)
{
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return NameInfo{};
        }
        return std::nullopt;
    }
    return NameInfo{S_ISREG(status.st_mode) ? NameKind::RegularFile : NameKind::OtherFile,
                    identityOf(status)};
}

bool isStandardOutput(const std::string& name)
{
    struct stat output {};
    struct stat named {};
    return fstat(STDOUT_FILENO, &output) == 0 && stat(name.c_str(), &named) == 0 &&
           identityOf(output) == identityOf(named);
}

void useBinaryStandardOutput()
{
    // Every stream is binary here.
}

void reportBrokenPipesAsErrors()
{
    std::signal(SIGPIPE, SIG_IGN);
}

Replacement::Replacement() = default;
Replacement::Replacement(std::unique_ptr<State> pending) : state(std::move(pending)) {}
Replacement::Replacement(Replacement&& other) noexcept = default;
Replacement& Replacement::operator=(Replacement&& other) noexcept = default;

Replacement::~Replacement()
{
    discard();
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
        // A name for the unnamed file, then the rename that replaces.
        state->temporary = freeTemporaryName(state->directory, state->target);
        if (state->temporary.empty()) {
            discard();
            return false;
        }
        armCleanup(state->directory, state->temporary);
        if (linkat(AT_FDCWD, procPath(state->unnamedFile).c_str(), state->directory,
                   state->temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            disarmCleanup();
            state->temporary.clear();
            discard();
            return false;
        }
    }
    if (renameat(state->directory, state->temporary.c_str(), state->directory,
                 state->target.c_str()) != 0) {
        discard();
        return false;
    }
    disarmCleanup();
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
        disarmCleanup();
    }
    if (removed) {
        state.reset(); // closing an unnamed file removes it
    }
    return removed;
}

namespace {

std::FILE* adopt(int fd)
{
    std::FILE* stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        closeQuietly(fd);
    }
    return stream;
}

// The temporary file that is to replace name (a regular file or none).
OpenedOutput openReplacement(const std::string& name)
{
    const std::string path = resolveLinks(name);
    const std::size_t slash = path.rfind('/');
    auto state = std::make_unique<Replacement::State>();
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
        armCleanup(state->directory, state->temporary);
        fd = openat(state->directory, state->temporary.c_str(),
                    O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, newFileMode);
        if (fd < 0) {
            disarmCleanup();
            state->temporary.clear();
            return {};
        }
    }
    if (exists) {
        fchmod(fd, existing.st_mode & 07777); // where the file system keeps modes
    }
    OpenedOutput output;
    output.replacement = Replacement(std::move(state));
    output.stream = adopt(fd);
    if (output.stream == nullptr) {
        output.replacement.discard();
    }
    return output;
}

} // namespace

OpenedOutput openOutput(const std::string& name)
{
    if (isStandardOutput(name)) {
        OpenedOutput output;
        output.stream = adopt(dup(STDOUT_FILENO));
        return output;
    }
    const std::optional<NameInfo> info = examine(name);
    if (!info) {
        return {};
    }
    if (info->kind == NameKind::OtherFile) {
        // Opening a device or a pipe neither creates nor empties anything.
        const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        struct stat status {};
        if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            OpenedOutput output;
            output.stream = adopt(fd);
            return output;
        }
        closeQuietly(fd); // it became a regular file meanwhile
    }
    return openReplacement(name);
}

} // namespace sorvex::platform
