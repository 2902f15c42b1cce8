/*
 * Carries out the stream calls with POSIX descriptors under C library streams. The functions that
 * open a file hand its descriptor to a stream, which closes it from then on; where no stream can
 * be made, they close it themselves. Positioned reads, writes and truncation work on the bare
 * descriptor and see nothing of what a stream still buffers.
 */
#include "platform/Streams.h"

#include "platform/LinuxCommon.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace sorvex::platform {

static_assert(sizeof(off_t) == 8, "positions past 2 GiB need a 64-bit off_t");

std::FILE* openFile(const std::string& name, const char* mode)
{
    return std::fopen(name.c_str(), mode);
}

std::FILE* openWithoutWaiting(const std::string& name)
{
    // O_NONBLOCK lets a FIFO open with no writer, and stays set on the descriptor afterwards;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "rb");
    if (stream == nullptr) {
        closeQuietly(fd);
    }
    return stream;
}

int seekFile(std::FILE* stream, std::int64_t offset, int whence)
{
    return fseeko(stream, static_cast<off_t>(offset), whence);
}

std::int64_t tellFile(std::FILE* stream)
{
    return ftello(stream);
}

NativeFile nativeFileOf(std::FILE* stream)
{
    return fileno(stream);
}

std::int64_t readAt(NativeFile file, std::uint64_t offset, void* buffer, std::size_t count)
{
    return retryInterrupted([&] { return pread(file, buffer, count, static_cast<off_t>(offset)); });
}

std::int64_t writeAt(NativeFile file, std::uint64_t offset, const void* buffer, std::size_t count)
{
    // On Linux a descriptor opened with O_APPEND makes pwrite add at the end whatever the offset;
    // appends tells such a descriptor.
    return retryInterrupted(
        [&] { return pwrite(file, buffer, count, static_cast<off_t>(offset)); });
}

std::FILE* openScratchFile()
{
    const char* const environment = std::getenv("TMPDIR");
    // Only an absolute TMPDIR counts: unset, empty or relative, it gives way to /tmp.
    const std::string directory =
        environment != nullptr && environment[0] == '/' ? environment : "/tmp";
    // Unnamed from the start where the file system can; else named, and
    // the name removed at once.
    int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // mkostemp writes the chosen letters over the X's in place, so that unlink below gets the
        // real name.
        std::string name = directory + "/.sorvex-scratch-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        if (unlink(name.c_str()) != 0) {
            closeQuietly(fd);
            return nullptr;
        }
    }
    std::FILE* const stream = fdopen(fd, "w+b");
    if (stream == nullptr) {
        closeQuietly(fd);
    }
    return stream;
}

bool appends(NativeFile file)
{
    const int flags = fcntl(file, F_GETFL);
    return flags < 0 || (flags & O_APPEND) != 0;
}

bool truncateHere(NativeFile file)
{
    // Bytes still in a stream's buffer are not in this position, so they must be flushed first. A
    // pipe has no position: lseek gives -1 and nothing is cut.
    const off_t end = lseek(file, 0, SEEK_CUR);
    return end >= 0 && ftruncate(file, end) == 0;
}

void widenPipe(NativeFile file)
{
    constexpr int pipeSize = 1 << 20; // a pipe's largest size unless root raised it
    struct stat status {};
    if (fstat(file, &status) == 0 && S_ISFIFO(status.st_mode) &&
        fcntl(file, F_GETPIPE_SZ) < pipeSize) {
        fcntl(file, F_SETPIPE_SZ, pipeSize); // refused beyond the limit: the pipe stays as it is
    }
}

} // namespace sorvex::platform
