#include "platform/Mapping.h"

#include "platform/StopsLinux.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <setjmp.h>
#include <sys/mman.h>
#include <unistd.h>

// Sections: mapping, reading in and dropping; the guard that turns a
// bus error into a failed read.
namespace sorvex::platform {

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

const std::uint64_t pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));

// The page-aligned part of [offset, offset + length) within the mapping.
bool pages(const Mapping& mapping, std::uint64_t offset, std::uint64_t length, void*& start,
           std::size_t& size)
{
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

void readIn(const Mapping& mapping, std::uint64_t offset, std::uint64_t length)
{
    void* start = nullptr;
    std::size_t size = 0;
    if (pages(mapping, offset, length, start, size) &&
        madvise(start, size, MADV_POPULATE_READ) != 0) {
        madvise(start, size, MADV_WILLNEED); // kernels before 5.14: read ahead at least
    }
}

void drop(const Mapping& mapping, std::uint64_t offset, std::uint64_t length)
{
    void* start = nullptr;
    std::size_t size = 0;
    // Whole pages only: a partial one may still be in use.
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
    // Outside guarded reads a bus error ends the program, as a stop does.
    removeTemporaryOnStop();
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

} // namespace

bool readGuarded(void (*work)(void* context), void* context)
{
    installBusErrorHandler();
    sigjmp_buf here;
    if (sigsetjmp(here, 0) != 0) {
        busErrorReturn = nullptr;
        return false;
    }
    busErrorReturn = &here;
    work(context);
    busErrorReturn = nullptr;
    return true;
}

} // namespace sorvex::platform
