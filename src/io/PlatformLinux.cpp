#include "io/Platform.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

std::vector<std::string> commandLine(int argc, char** argv)
{
    return {argv, argv + argc};
}

std::FILE* openFile(const std::string& name, const char* mode)
{
    return std::fopen(name.c_str(), mode);
}

static_assert(sizeof(off_t) == 8, "positions past 2 GiB need a 64-bit off_t");

int seekFile(std::FILE* stream, std::int64_t offset, int whence)
{
    return fseeko(stream, static_cast<off_t>(offset), whence);
}

std::int64_t tellFile(std::FILE* stream)
{
    return ftello(stream);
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
        armCleanup(state->directory, state->temporary);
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
        fd = openat(state->directory, state->temporary.c_str(),
                    O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, newFileMode);
        if (fd < 0) {
            state->temporary.clear();
            return {};
        }
        armCleanup(state->directory, state->temporary); // only once the file is this program's own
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

NativeFile nativeFileOf(std::FILE* stream)
{
    return fileno(stream);
}

Mapping mapFile(NativeFile file, std::uint64_t length)
{
    if (file == NoFile || length == 0 || length > SIZE_MAX) {
        return {};
    }
    void* bytes = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, file, 0);
    if (bytes == MAP_FAILED) {
        return {};
    }
    madvise(bytes, static_cast<std::size_t>(length), MADV_SEQUENTIAL);
    return {static_cast<const std::uint8_t*>(bytes), length};
}

void unmapFile(const Mapping& mapping)
{
    if (mapping.bytes != nullptr) {
        munmap(const_cast<std::uint8_t*>(mapping.bytes), static_cast<std::size_t>(mapping.length));
    }
}

namespace {

// The page-aligned part of [offset, offset + length) within the mapping.
bool pages(const Mapping& mapping, std::uint64_t offset, std::uint64_t length, void*& start,
           std::size_t& size)
{
    static const auto pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t end = std::min(offset + length, mapping.length);
    const std::uint64_t first = offset / pageSize * pageSize;
    if (mapping.bytes == nullptr || first >= end) {
        return false;
    }
    start = const_cast<std::uint8_t*>(mapping.bytes + first);
    size = static_cast<std::size_t>(end - first);
    return true;
}

} // namespace

void populate(const Mapping& mapping, std::uint64_t offset, std::uint64_t length)
{
    void* start = nullptr;
    std::size_t size = 0;
    if (pages(mapping, offset, length, start, size) &&
        madvise(start, size, MADV_POPULATE_READ) != 0) {
        madvise(start, size, MADV_WILLNEED); // kernels before 5.14: read ahead at least
    }
}

void release(const Mapping& mapping, std::uint64_t offset, std::uint64_t length)
{
    void* start = nullptr;
    std::size_t size = 0;
    // Whole pages only: a partial one may still be in use.
    static const auto pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t end = (offset + length) / pageSize * pageSize;
    if (end > offset && pages(mapping, offset, end - offset, start, size)) {
        madvise(start, size, MADV_DONTNEED);
    }
}

namespace {

// Where a bus error in guarded code returns to: reading a mapped page that
// the file no longer has, or that the device cannot deliver, raises SIGBUS.
sigjmp_buf* volatile busErrorReturn = nullptr;

extern "C" void onBusError(int signal)
{
    if (busErrorReturn != nullptr) {
        siglongjmp(*busErrorReturn, 1);
    }
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void installBusErrorHandler()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        struct sigaction action {};
        action.sa_handler = onBusError;
        sigemptyset(&action.sa_mask);
        // Not blocked while handled: the jump out leaves the mask as it was.
        action.sa_flags = SA_NODEFER;
        sigaction(SIGBUS, &action, nullptr);
    }
}

// Runs work(argument) so that a bus error ends it with false. work touches
// mapped memory and nothing that a jump out of it could leave half done.
template <typename Work> bool guarded(Work work)
{
    installBusErrorHandler();
    sigjmp_buf here;
    if (sigsetjmp(here, 0) != 0) {
        busErrorReturn = nullptr;
        return false;
    }
    busErrorReturn = &here;
    work();
    busErrorReturn = nullptr;
    return true;
}

} // namespace

bool findInMapping(const std::uint8_t* begin, std::size_t count, std::uint8_t byte,
                   const std::uint8_t*& hit)
{
    const void* found = nullptr;
    const bool read = guarded([&] { found = std::memchr(begin, byte, count); });
    hit = static_cast<const std::uint8_t*>(found);
    return read;
}

bool copyFromMapping(std::uint8_t* out, const std::uint8_t* from, std::size_t count)
{
    return guarded([&] { std::memcpy(out, from, count); });
}

KernelCopy writePieces(NativeFile file, const Piece* pieces, std::size_t count)
{
    std::array<iovec, IOV_MAX> vectors{};
    while (count > 0) {
        const std::size_t batch = std::min<std::size_t>(count, vectors.size());
        for (std::size_t i = 0; i < batch; ++i) {
            vectors[i] = {const_cast<std::uint8_t*>(pieces[i].bytes), pieces[i].length};
        }
        // A short write goes on from where it stopped.
        iovec* next = vectors.data();
        std::size_t left = batch;
        while (left > 0) {
            const ssize_t written = writev(file, next, static_cast<int>(left));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno == EFAULT ? KernelCopy::ReadFailed : KernelCopy::WriteFailed;
            }
            auto done = static_cast<std::size_t>(written);
            while (left > 0 && done >= next->iov_len) {
                done -= next->iov_len;
                ++next;
                --left;
            }
            if (left > 0) {
                next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + done;
                next->iov_len -= done;
            }
        }
        pieces += batch;
        count -= batch;
    }
    return KernelCopy::Done;
}

KernelPipe::KernelPipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        unusable = true;
        return;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    // A large pipe moves more per call; the default one serves if refused.
    constexpr int wanted = 1 << 20;
    const int size = fcntl(writeEnd, F_SETPIPE_SZ, wanted);
    capacity = static_cast<std::size_t>(size > 0 ? size : fcntl(writeEnd, F_GETPIPE_SZ));
}

KernelPipe::~KernelPipe()
{
    closeQuietly(readEnd);
    closeQuietly(writeEnd);
}

bool KernelPipe::drainByWrites(std::size_t count, NativeFile to)
{
    std::array<std::uint8_t, 65536> buffer{};
    while (count > 0) {
        const ssize_t got = read(readEnd, buffer.data(), std::min(count, buffer.size()));
        if (got <= 0) {
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t written =
                write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            done += written;
        }
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

KernelCopy KernelPipe::copy(NativeFile from, std::uint64_t offset, std::uint64_t length,
                            NativeFile to, std::uint64_t& copied)
{
    copied = 0;
    if (unusable || from == NoFile || to == NoFile) {
        return KernelCopy::Unsupported;
    }
    auto position = static_cast<loff_t>(offset);
    while (copied < length) {
        const ssize_t in =
            splice(from, &position, writeEnd, nullptr,
                   static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, capacity)),
                   SPLICE_F_MOVE | SPLICE_F_MORE);
        if (in < 0 && errno == EINTR) {
            continue;
        }
        if (in < 0 && copied == 0 && (errno == EINVAL || errno == ENOSYS)) {
            unusable = true; // the input takes no splice
            return KernelCopy::Unsupported;
        }
        if (in <= 0) {
            return KernelCopy::ReadFailed; // an error, or the file ends early
        }
        for (auto inPipe = static_cast<std::size_t>(in); inPipe > 0;) {
            const ssize_t out =
                splice(readEnd, nullptr, to, nullptr, inPipe, SPLICE_F_MOVE | SPLICE_F_MORE);
            if (out < 0 && errno == EINTR) {
                continue;
            }
            if (out < 0 && errno == EINVAL) {
                // The output takes no splice: what is in the pipe goes the
                // plain way, and so does everything after.
                unusable = true;
                if (!drainByWrites(inPipe, to)) {
                    return KernelCopy::WriteFailed;
                }
                copied += static_cast<std::uint64_t>(in);
                return copied == length ? KernelCopy::Done : KernelCopy::Unsupported;
            }
            if (out <= 0) {
                return KernelCopy::WriteFailed;
            }
            inPipe -= static_cast<std::size_t>(out);
        }
        copied += static_cast<std::uint64_t>(in);
    }
    return KernelCopy::Done;
}

} // namespace sorvex::platform
