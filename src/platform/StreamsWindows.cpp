#include "platform/Streams.h"

#include "platform/WindowsCommon.h"

#include <algorithm>
#include <io.h>

namespace sorvex::platform {

std::FILE* openFile(const std::string& name, const char* mode)
{
    return _wfopen(wide(name).c_str(), wide(mode).c_str());
}

int seekFile(std::FILE* stream, std::int64_t offset, int whence)
{
    return _fseeki64(stream, offset, whence);
}

std::int64_t tellFile(std::FILE* stream)
{
    return _ftelli64(stream);
}

NativeFile nativeFileOf(std::FILE* stream)
{
    return _fileno(stream);
}

std::int64_t readAt(NativeFile file, std::uint64_t offset, void* buffer, std::size_t count)
{
    const std::int64_t position = _telli64(file);
    if (position < 0 || _lseeki64(file, static_cast<std::int64_t>(offset), SEEK_SET) < 0) {
        return -1;
    }
    const int got = _read(file, buffer, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
    _lseeki64(file, position, SEEK_SET);
    return got;
}

bool appends(NativeFile)
{
    return true; // the C library keeps no way to ask: nothing is cut
}

bool truncateHere(NativeFile file)
{
    const std::int64_t end = _telli64(file);
    return end >= 0 && _chsize_s(file, end) == 0;
}

} // namespace sorvex::platform
