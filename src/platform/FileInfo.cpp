#include "platform/FileInfo.h"

// What both systems' answers share.
namespace sorvex::platform {

bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.volume == b.volume && a.file == b.file;
}

bool operator==(const FileState& a, const FileState& b)
{
    return a.identity == b.identity && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed;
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
    return other.identity == state.identity ||
           (other.identity.file == state.identity.file && other.size == state.size &&
            other.modified == state.modified);
}

} // namespace sorvex::platform
