#include "io/FileHandle.h"

#include "io/ByteStream.h"
#include "io/StdioFile.h"
#include "platform/FileInfo.h"
#include "platform/Streams.h"

namespace sorvex {

namespace {

// Write is tested before read: 0x06 gives ModeReadWrite, 0x14 gives ModeWrite and 0x02 gives
// ModeRead.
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

FileHandle::FileHandle() = default;

FileHandle::~FileHandle()
{
    discard();
}

ByteStream* FileHandle::open(const std::string& fileName, int openFlags)
{
    const int mode = modeFor(openFlags);
    refusal = platform::OutputRefused::CannotOpen;
    if ((openFlags & OpenReplace) != 0 && mode == StdioFile::ModeWrite) {
        platform::OpenedOutput output = platform::openOutput(fileName);
        if (output.stream == nullptr) {
            refusal = output.refused;
            failure = output.error;
            return nullptr;
        }
        stream = std::make_unique<StdioFile>(output.stream);
        replacement = std::move(output.replacement);
        cutAtEnd = output.cutAtEnd;
    } else {
        try {
            stream = std::make_unique<StdioFile>(fileName, mode);
        } catch (const StreamFailure& open) {
            // The caller reports the failure in its own words.
            failure = open.error;
            return nullptr;
        }
    }
    name_ = fileName;
    return stream.get();
}

bool FileHandle::keepsNothing() const
{
    return stream && platform::keepsNothing(stream->nativeFile());
}

bool FileHandle::close()
{
    if (!stream) {
        return true;
    }
    // Whatever lay past the end of the new contents (an older, longer file
    // behind a descriptor opened for reading and writing) is not left there.
    bool written = !cutAtEnd || (stream->flush() && platform::truncateHere(stream->nativeFile()));
    if (!written) {
        failure = platform::lastSystemError();
    }
    const std::unique_ptr<ByteStream> closing = std::move(stream);
    try {
        closing->close(); // a full disk may only show when the last bytes go out
    } catch (const StreamFailure& close) {
        failure = written ? close.error : failure;
        written = false;
    }
    if (!written) {
        return false;
    }
    if (!replacement.pending()) {
        return true;
    }
    const platform::Published published = replacement.publish();
    closeRefused = published == platform::Published::Refused;
    if (published != platform::Published::Renamed) {
        refusal = replacement.refusal();
        failure = replacement.error();
    }
    return published == platform::Published::Renamed;
}

bool FileHandle::discard()
{
    try {
        if (stream) {
            const std::unique_ptr<ByteStream> closing = std::move(stream);
            closing->close();
        }
    } catch (const std::string&) {
        // Nothing of this file is kept, whether its last bytes arrived or not.
    }
    return replacement.discard();
}

std::uint32_t FileHandle::write(const void* buffer, std::uint32_t size)
{
    const std::uint32_t written = stream->write(buffer, size);
    if (written != size) {
        failure = platform::lastSystemError();
    }
    return written;
}

bool FileHandle::seek(std::int64_t position)
{
    try {
        stream->seek(position, SeekOrigin::Start);
    } catch (const StreamFailure& seek) {
        failure = seek.error;
        return false;
    }
    return true;
}

} // namespace sorvex
