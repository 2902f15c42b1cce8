#include "platform/FileInfo.h"

#include "platform/Streams.h"

#include <algorithm>
#include <memory>
#include <vector>

// What both systems' answers share.
namespace sorvex::platform {

bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.volume == b.volume && a.file == b.file;
}

bool operator==(const FileState& a, const FileState& b)
{
    return a.identity == b.identity && a.size == b.size && a.modified == b.modified;
}

bool operator!=(const FileState& a, const FileState& b)
{
    return !(a == b);
}

bool sameFile(const NameInfo& named, const FileState& state)
{
    if (named.kind == NameKind::Missing) {
        return false;
    }
    const FileState& other = named.state;
    // The second test leaves the volume out, and the changed time with it: file number, size and
    // modification time must all agree.
    return other.identity == state.identity ||
           (other.identity.file == state.identity.file && other.size == state.size &&
            other.modified == state.modified);
}

namespace {

// Reads count bytes of file from offset; false when fewer arrive.
bool readFully(NativeFile file, std::uint64_t offset, std::uint8_t* out, std::size_t count)
{
    while (count > 0) {
        const std::int64_t got = readAt(file, offset, out, count);
        // Zero means the file ended before count bytes came, which fails just as an error does.
        if (got <= 0) {
            return false;
        }
        offset += static_cast<std::uint64_t>(got);
        out += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

bool sameBytesElsewhere(const std::string& name, const NameInfo& named, const FileState& input,
                        NativeFile inputFile)
{
    if (named.kind != NameKind::RegularFile ||
        named.state.identity.volume == input.identity.volume || named.state.size != input.size ||
        input.size == 0) {
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> other(openWithoutWaiting(name),
                                                                &std::fclose);
    const std::optional<FileState> opened = other ? stateOf(other.get()) : std::nullopt;
    if (!opened || !isRegularFile(other.get()) || !(opened->identity == named.state.identity)) {
        return false; // not the file examined
    }
    constexpr std::uint64_t block = std::uint64_t{64} * 1024; // at each end, and from the middle
    const std::uint64_t length = std::min(block, input.size);
    std::vector<std::uint8_t> ours(length);
    std::vector<std::uint8_t> theirs(length);
    for (const std::uint64_t offset :
         {std::uint64_t{0}, (input.size - length) / 2, input.size - length}) {
        if (!readFully(inputFile, offset, ours.data(), length) ||
            !readFully(nativeFileOf(other.get()), offset, theirs.data(), length) ||
            ours != theirs) {
            return false;
        }
    }
    return true;
}

} // namespace sorvex::platform
