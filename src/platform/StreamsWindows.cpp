#include "platform/Streams.h"

#include "platform/WindowsCommon.h"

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
