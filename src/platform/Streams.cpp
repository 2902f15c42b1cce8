#include "platform/Streams.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

// What both systems do alike with streams: the POSIX names of the
// descriptor calls serve on both.
namespace sorvex::platform {

std::FILE* adoptForWriting(NativeFile file)
{
    if (file == NoFile) {
        return nullptr;
    }
    std::FILE* stream = fdopen(file, "wb");
    if (stream == nullptr) {
        close(file);
    }
    return stream;
}

std::FILE* duplicateStandardOutput()
{
    return adoptForWriting(dup(fileno(stdout)));
}

} // namespace sorvex::platform
