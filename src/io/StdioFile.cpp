#include "io/StdioFile.h"

#include <cstdint>
#include <iomanip>
#include <sstream>

namespace sorvex {

namespace {

const char* modeString(int mode)
{
    switch (mode) {
    case StdioFile::ModeRead:
        return "rb";
    case StdioFile::ModeWrite:
        return "wb";
    case StdioFile::ModeReadWrite:
        return "wb+";
    default:
        // An int, unlike the strings thrown elsewhere here, so a handler for std::string does not
        // catch it.
        throw 0;
    }
}

int whence(SeekOrigin origin)
{
    switch (origin) {
    case SeekOrigin::Current:
        return SEEK_CUR;
    case SeekOrigin::End:
        return SEEK_END;
    case SeekOrigin::Start:
        break;
    }
    return SEEK_SET;
}

// The stream's address, as the failure messages show it.
std::string handleText(const std::FILE* handle)
{
    // Padded to the full width of a pointer: 16 digits where pointers have 8 bytes.
    std::ostringstream text;
    text << std::uppercase << std::hex << std::setfill('0') << std::setw(2 * sizeof(void*))
         << reinterpret_cast<std::uintptr_t>(handle);
    return text.str();
}

} // namespace

StdioFile::StdioFile(const std::string& name, int mode)
{
    const char* modeText = modeString(mode);
    handle = platform::openFile(name, modeText);
    if (handle == nullptr) {
        const platform::SystemError error = platform::lastSystemError();
        std::ostringstream message;
        message << "Can't open stdio file \"" << name << "\" in mode \"" << modeText << '"';
        throw StreamFailure(message.str(), error);
    }
    buffer.reset(new char[BufferSize]); // not cleared: pages untouched stay out of memory
    std::setvbuf(handle, buffer.get(), _IOFBF, BufferSize);
}

StdioFile::StdioFile(std::FILE* adopted) : handle(adopted)
{
    buffer.reset(new char[BufferSize]); // not cleared: pages untouched stay out of memory
    std::setvbuf(handle, buffer.get(), _IOFBF, BufferSize);
}

StdioFile::~StdioFile()
{
    try {
        // The qualified name calls this class's close without virtual dispatch. After an explicit
        // close the handle is null and the call does nothing.
        StdioFile::close();
    } catch (...) {
        // A destructor reports nothing; an explicit close() reports failures.
    }
}

std::uint32_t StdioFile::read(void* buffer, std::uint32_t size)
{
    // The parameter hides the member of the same name: bytes go to the caller's memory. A short
    // count means the end or an error, which readError tells apart.
    return static_cast<std::uint32_t>(std::fread(buffer, 1, size, handle));
}

std::uint32_t StdioFile::readAt(std::uint64_t position, void* buffer, std::uint32_t size)
{
    auto* const bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < size) {
        const std::int64_t got =
            platform::readAt(nativeFile(), position + done, bytes + done, size - done);
        if (got <= 0) {
            break; // the end, or a failure
        }
        done += static_cast<std::uint32_t>(got);
    }
    return done;
}

bool StdioFile::writePieces(const platform::Piece* pieces, std::size_t count)
{
    return flush() && platform::writePieces(nativeFile(), pieces, count);
}

void StdioFile::seek(std::int64_t offset, SeekOrigin origin)
{
    if (platform::seekFile(handle, offset, whence(origin)) != 0) {
        const platform::SystemError error = platform::lastSystemError();
        std::ostringstream message;
        message << "Failed to seek file " << handleText(handle) << " to offset "
                << static_cast<std::uint32_t>(offset) << " in mode " << static_cast<int>(origin);
        throw StreamFailure(message.str(), error);
    }
}

std::uint32_t StdioFile::write(const void* buffer, std::uint32_t size)
{
    return static_cast<std::uint32_t>(std::fwrite(buffer, 1, size, handle));
}

std::int64_t StdioFile::tell()
{
    const std::int64_t position = platform::tellFile(handle);
    if (position < 0) {
        const platform::SystemError error = platform::lastSystemError();
        throw StreamFailure(
            "Can't tell the current file pointer position for " + handleText(handle), error);
    }
    return position;
}

void StdioFile::close()
{
    if (handle == nullptr) {
        return;
    }
    // Taken before fclose: the message shows the stream that was closed.
    const std::string closed = handleText(handle);
    std::FILE* stream = handle;
    // The C library gives the stream up whatever fclose returns.
    handle = nullptr;
    if (std::fclose(stream) != 0) {
        const platform::SystemError error = platform::lastSystemError();
        throw StreamFailure("Can't close file " + closed, error);
    }
}

} // namespace sorvex
