/*
 * Carries one output file from opening to its final name. open() either takes a stream and its
 * pending replacement from platform::openOutput or builds a StdioFile by name. Writes, seeks and
 * range copies then go to that one stream, and close() drains the copies, cuts, closes and
 * publishes, in that order. discard() is the other way out, and the destructor takes it, so an
 * output that never got as far as publishing is dropped.
 */
#include "io/FileHandle.h"

#include "io/ByteStream.h"
#include "io/RangeCopier.h"
#include "io/StdioFile.h"
#include "platform/Streams.h"

namespace sorvex {

using platform::CopyResult;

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
    if ((openFlags & OpenReplace) != 0 && mode == StdioFile::ModeWrite) {
        platform::OpenedOutput output = platform::openOutput(fileName);
        refused = output.refused;
        if (output.stream == nullptr) {
            return nullptr;
        }
        stream = std::make_unique<StdioFile>(output.stream);
        replacement = std::move(output.replacement);
        cutAtEnd = output.cutAtEnd;
    } else {
        try {
            stream = std::make_unique<StdioFile>(fileName, mode);
        } catch (const std::string&) {
            // The caller reports the failure in its own words.
            return nullptr;
        }
    }
    name_ = fileName;
    return stream.get();
}

void FileHandle::close()
{
    if (!stream) {
        return;
    }
    // Waiting ranges go out before the cut, which is made where writing ended.
    bool copiesWritten = finishCopies() == CopyResult::Copied;
    // Whatever lay past the end of the new contents (an older, longer file
    // behind a descriptor opened for reading and writing) is not left there.
    if (copiesWritten && cutAtEnd) {
        copiesWritten = stream->flush() && platform::truncateHere(stream->nativeFile());
    }
    // Moved out first, so the handle counts as closed even when close() throws and a later
    // discard() does not close the stream again.
    const std::unique_ptr<ByteStream> closing = std::move(stream);
    try {
        closing->close();
    } catch (...) {
        replacement.discard();
        throw;
    }
    if (!copiesWritten) {
        replacement.discard();
        throw "Can't write to file \"" + name_ + '"';
    }
    // Renaming comes last, once the stream is closed and its contents are complete; an output
    // written directly has nothing pending here.
    if (replacement.pending() && replacement.publish() != platform::Published::Renamed) {
        throw "Can't replace file \"" + name_ + '"';
    }
}

bool FileHandle::discard()
{
    // The copier was built on *stream, so it goes before the stream does.
    copies.reset();
    try {
        if (stream) {
            const std::unique_ptr<ByteStream> closing = std::move(stream);
            closing->close();
        }
    } catch (...) {
        // Nothing of this file is kept, whether its last bytes arrived or not.
    }
    return replacement.discard();
}

std::uint32_t FileHandle::write(const void* buffer, std::uint32_t size)
{
    return stream->write(buffer, size);
}

CopyResult FileHandle::copyFrom(InputView& source, std::uint64_t position, std::uint64_t length)
{
    // The first call binds the copier to its source; until finishCopies() drops it, later calls
    // must pass the same one.
    if (!copies) {
        copies = std::make_unique<RangeCopier>(source, *stream);
    }
    return copies->append(position, length);
}

CopyResult FileHandle::finishCopies()
{
    const CopyResult result = copies ? copies->finish() : CopyResult::Copied;
    copies.reset();
    return result;
}

bool FileHandle::seek(std::int64_t position)
{
    stream->seek(position, SeekOrigin::Start);
    return true;
}

} // namespace sorvex
