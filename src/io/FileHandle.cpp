#include "io/FileHandle.h"

#include "io/StdioFile.h"

namespace sorvex {

namespace {

int modeFor(int openFlags)
{
    if ((openFlags & FileHandle::OpenWrite) != 0) {
        return (openFlags & FileHandle::OpenWriteOnly) != 0 ? StdioFile::ModeWrite
                                                            : StdioFile::ModeReadWrite;
    }
    if ((openFlags & FileHandle::OpenRead) != 0) {
        return StdioFile::ModeRead;
    }
    // 0 and 1 are mode numbers themselves; StdioFile refuses anything else.
    return openFlags;
}

} // namespace

FileHandle::~FileHandle()
{
    try {
        close();
    } catch (...) {
        // A destructor reports nothing; an explicit close() reports failures.
    }
}

ByteStream* FileHandle::open(const std::string& fileName, int openFlags)
{
    const int mode = modeFor(openFlags);
    try {
        stream = std::make_unique<StdioFile>(fileName, mode);
    } catch (const std::string&) {
        // The caller reports the failure in its own words.
        return nullptr;
    }
    name_ = fileName;
    return stream.get();
}

void FileHandle::close()
{
    if (!stream) {
        return;
    }
    const std::unique_ptr<ByteStream> closing = std::move(stream);
    closing->close();
}

std::uint32_t FileHandle::write(const void* buffer, std::uint32_t size)
{
    return stream->write(buffer, size);
}

bool FileHandle::seek(std::int64_t position)
{
    stream->seek(position, SeekOrigin::Start);
    return true;
}

} // namespace sorvex
