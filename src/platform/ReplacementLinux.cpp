#include "platform/Replacement.h"

#include "platform/FileInfo.h"
#include "platform/LinuxCommon.h"
#include "platform/StopsLinux.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <linux/posix_acl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

// Sections: where the output name leads (its links followed by the kernel,
// the directory opened once); what the file takes before it takes the name;
// the replacement's state, publish and discard; opening what the name leads
// to.
namespace sorvex::platform {

namespace {

std::string procPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The directory part and the last part of a path: "a/b" and "c" of
// "a/b/c", "." for a bare name, "/" for a name in the root.
void split(const std::string& path, std::string& directory, std::string& last)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        directory = ".";
        last = path;
        return;
    }
    directory = slash == 0 ? "/" : path.substr(0, slash);
    last = path.substr(slash + 1);
}

// A directory opened to work in: for reading where allowed, so that it can
// be synced, else only as a place.
int openDirectory(int at, const std::string& name)
{
    int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        fd = openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

// The text of the link name in directory, whatever its length.
std::string linkText(int directory, const std::string& name)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = readlinkat(directory, name.c_str(), text.data(), text.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(2 * text.size());
    }
}

// Whether the kernel's rule for links in sticky, world-writable directories
// (fs.protected_symlinks) lets this program follow link, which is in
// directory: for a link to nothing yet, which the kernel cannot be asked
// to follow without creating its target.
bool mayFollow(int directory, const struct stat& link)
{
    std::ifstream setting("/proc/sys/fs/protected_symlinks");
    int protectedLinks = 1; // when the system does not say, as it does by default
    setting >> protectedLinks;
    struct stat holder {};
    if (protectedLinks == 0 || fstat(directory, &holder) != 0) {
        return protectedLinks == 0;
    }
    const bool sharedSticky = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    return !sharedSticky || link.st_uid == geteuid() || link.st_uid == holder.st_uid;
}

bool onProc(int directory)
{
    struct statfs system {};
    return fstatfs(directory, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// Where an output name leads: the directory that holds the file, or is to
// hold it, opened once, and the file's name in it.
struct Place {
    int directory = -1;        // owned
    std::string directoryName; // for messages
    std::string last;
    // The name leads through /proc to a file already open, by a descriptor.
    bool openFile = false;

    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { closeQuietly(directory); }
};

// Follows the links of name. Where the file exists, the kernel follows them,
// with its protections, and the place found is checked to hold that very
// file; a link to nothing yet is followed here, under the kernel's rule.
// False when the chain cannot be followed: a protection, a loop, a missing
// directory, or a file that changed under the walk.
bool findPlace(const std::string& name, Place& place)
{
    std::string directory;
    split(name, directory, place.last);
    place.directoryName = directory;
    place.directory = openDirectory(AT_FDCWD, directory);
    int followed = -1; // the file the kernel's walk of the whole chain reached
    struct Closer {
        int& fd;
        ~Closer() { closeQuietly(fd); }
    } closeFollowed{followed};
    constexpr int maxLinks = 40;
    for (int hop = 0; place.directory >= 0 && hop <= maxLinks; ++hop) {
        if (onProc(place.directory)) {
            place.openFile = true;
            return true;
        }
        if (place.last.empty() || place.last == "." || place.last == "..") {
            return false;
        }
        struct stat entry {};
        if (fstatat(place.directory, place.last.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT && followed < 0;
        }
        if (!S_ISLNK(entry.st_mode)) {
            struct stat reached {};
            return followed < 0 ||
                   (fstat(followed, &reached) == 0 && reached.st_dev == entry.st_dev &&
                    reached.st_ino == entry.st_ino);
        }
        if (hop == 0) {
            followed = openat(place.directory, place.last.c_str(), O_PATH | O_CLOEXEC);
            if (followed < 0 && errno != ENOENT) {
                return false; // refused by a protection, a loop, a directory missing
            }
        }
        if (followed < 0 && !mayFollow(place.directory, entry)) {
            return false;
        }
        const std::string text = linkText(place.directory, place.last);
        if (text.empty()) {
            return false;
        }
        std::string nextDirectory;
        split(text, nextDirectory, place.last);
        const int next =
            openDirectory(text.front() == '/' ? AT_FDCWD : place.directory, nextDirectory);
        closeQuietly(place.directory);
        place.directory = next;
        place.directoryName = text.front() == '/'    ? nextDirectory
                              : nextDirectory == "." ? place.directoryName
                                                     : place.directoryName + "/" + nextDirectory;
    }
    return false;
}

// A temporary name for base that is free in directory, or empty.
std::string freeTemporaryName(int directory, const std::string& base)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryNameFor(base);
        struct stat status {};
        if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT) {
            return name;
        }
    }
    return {};
}

// The attributes of a file's ACLs, as the kernel keeps them.
const char* const accessAclName = "system.posix_acl_access";
const char* const defaultAclName = "system.posix_acl_default";

// An extended attribute of a file: its value, none where the file has none
// or the file system keeps none, unreadable on any other failure.
struct Attribute {
    bool readable = true;
    std::optional<std::string> value;
};

Attribute attributeOf(int fd, const char* name)
{
    for (;;) {
        // A directory open only as a place answers through /proc.
        auto get = [&](void* buffer, std::size_t size) {
            const ssize_t length = fgetxattr(fd, name, buffer, size);
            return length < 0 && errno == EBADF ? getxattr(procPath(fd).c_str(), name, buffer, size)
                                                : length;
        };
        const ssize_t size = get(nullptr, 0);
        if (size < 0) {
            return {errno == ENODATA || errno == ENOTSUP, std::nullopt}; // ENOTSUP is EOPNOTSUPP
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t length = get(value.data(), value.size());
        if (length >= 0) {
            value.resize(static_cast<std::size_t>(length));
            return {true, value};
        }
        if (errno != ERANGE) {
            return {false, std::nullopt};
        }
        // It grew meanwhile: asked again.
    }
}

// What the file takes just before it takes its name: until then only its
// owner may open it.
struct FinalAttributes {
    std::optional<struct stat> owner;     // the replaced file's owner and group
    std::optional<std::string> accessAcl; // none: the file is to have no ACL
    mode_t mode = 0;
};

constexpr mode_t privateMode = 0600; // the temporary file's, from its first byte
constexpr mode_t newFileMode = 0666; // of any new file, before the umask or a default ACL

// A POSIX ACL as its attribute holds it: a 4-byte version, then 8 bytes an
// entry (tag, permissions, id), little-endian.
constexpr std::size_t aclHeaderSize = 4;
constexpr std::size_t aclEntrySize = 8;
constexpr std::size_t aclPermissionsAt = 2; // within an entry

// Restricts the permissions of the entry at entry to allowed; returns them.
mode_t restrictEntry(std::string& acl, std::size_t entry, mode_t allowed)
{
    auto& low = reinterpret_cast<unsigned char&>(acl[entry + aclPermissionsAt]);
    low = static_cast<unsigned char>(low & allowed);
    acl[entry + aclPermissionsAt + 1] = '\0';
    return low;
}

// What the kernel makes of a directory's default ACL for a new file of
// newFileMode: the ACL, turned into the file's access ACL here, and the mode
// that goes with it; empty for an ACL that cannot be read. The owner's
// entry, the mask (or the group's entry, without a mask) and the others'
// entry are restricted to the mode's bits; named users and groups stay,
// under the mask.
std::optional<mode_t> inheritForNewFile(std::string& acl)
{
    if (acl.size() < aclHeaderSize || (acl.size() - aclHeaderSize) % aclEntrySize != 0) {
        return std::nullopt;
    }
    constexpr std::size_t none = std::string::npos;
    std::size_t owner = none;
    std::size_t group = none;
    std::size_t mask = none;
    std::size_t others = none;
    for (std::size_t entry = aclHeaderSize; entry < acl.size(); entry += aclEntrySize) {
        const unsigned tag = static_cast<unsigned char>(acl[entry]) |
                             static_cast<unsigned>(static_cast<unsigned char>(acl[entry + 1])) << 8;
        switch (tag) {
        case ACL_USER_OBJ:
            owner = entry;
            break;
        case ACL_GROUP_OBJ:
            group = entry;
            break;
        case ACL_MASK:
            mask = entry;
            break;
        case ACL_OTHER:
            others = entry;
            break;
        default:
            break;
        }
    }
    if (owner == none || group == none || others == none) {
        return std::nullopt;
    }
    return restrictEntry(acl, owner, (newFileMode >> 6) & 07) << 6 |
           restrictEntry(acl, mask != none ? mask : group, (newFileMode >> 3) & 07) << 3 |
           restrictEntry(acl, others, newFileMode & 07);
}

// What a new file gets in directory: an ACL and mode from the directory's
// default ACL, or newFileMode less the umask. False when the default ACL
// cannot be read.
bool newFileAttributes(int directory, FinalAttributes& final)
{
    Attribute inherited = attributeOf(directory, defaultAclName);
    if (!inherited.readable) {
        return false;
    }
    if (!inherited.value) {
        const mode_t umaskBits = umask(0);
        umask(umaskBits);
        final.mode = newFileMode & ~umaskBits;
        return true;
    }
    const std::optional<mode_t> mode = inheritForNewFile(*inherited.value);
    if (!mode) {
        return false;
    }
    final.mode = *mode;
    final.accessAcl = std::move(inherited.value);
    return true;
}

// Gives file the attributes it is to have under its name: the owner and
// group where the system allows (root keeps both, a member of the file's
// group keeps the group, anyone else makes the file their own), then the
// access ACL (where the file system keeps none, the mode alone), then the
// mode, whose set-ID bits a change of owner, an ACL or a write by a user
// other than root cleared. False when the ACL could not be given or taken
// away: the mode would then open the file to the users of the other ACL.
bool giveFinalAttributes(int file, const FinalAttributes& final)
{
    if (final.owner && fchown(file, final.owner->st_uid, final.owner->st_gid) != 0) {
        // Not root: the group alone, where the user is a member of it;
        // elsewhere the file keeps the user's own.
        const bool groupKept = fchown(file, static_cast<uid_t>(-1), final.owner->st_gid) == 0;
        static_cast<void>(groupKept);
    }
    // The file inherited its directory's default ACL, closed by its mode
    // 0600: the final mode would open it.
    const bool aclGiven = final.accessAcl
                              ? fsetxattr(file, accessAclName, final.accessAcl->data(),
                                          final.accessAcl->size(), 0) == 0
                              : fremovexattr(file, accessAclName) == 0 || errno == ENODATA;
    if (!aclGiven && errno != ENOTSUP) {
        return false;
    }
    fchmod(file, final.mode); // where the file system keeps modes
    return true;
}

// The existing file that is to be replaced, opened for reading through the
// directory it was found in and checked to be the file examined there:
// what it holds and what it keeps. Empty when it may be replaced.
std::optional<OutputRefused> examineReplaced(const Place& place, const struct stat& examined,
                                             FinalAttributes& final)
{
    const int fd =
        openat(place.directory, place.last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct Closer {
        int fd;
        ~Closer() { closeQuietly(fd); }
    } closer{fd};
    struct stat opened {};
    if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_dev != examined.st_dev ||
        opened.st_ino != examined.st_ino) {
        return OutputRefused::CannotOpen;
    }
    std::uint8_t first[ReplaceableProbeSize];
    std::size_t count = 0;
    while (count < sizeof first) {
        const ssize_t got = retryInterrupted([&] {
            return pread(fd, first + count, sizeof first - count, static_cast<off_t>(count));
        });
        if (got < 0) {
            return OutputRefused::CannotOpen;
        }
        if (got == 0) {
            break;
        }
        count += static_cast<std::size_t>(got);
    }
    if (!isReplaceable(first, count)) {
        return OutputRefused::NotAWavFile;
    }
    Attribute acl = attributeOf(fd, accessAclName);
    if (!acl.readable) {
        return OutputRefused::CannotOpen;
    }
    final.owner = opened;
    final.accessAcl = std::move(acl.value);
    final.mode = opened.st_mode & 07777;
    return std::nullopt;
}

} // namespace

struct Replacement::State {
    int directory = -1; // where the file goes
    std::string directoryName;
    std::string target;    // its name there
    int file = -1;         // the temporary file, kept open for syncing and its attributes
    bool unnamed = false;  // made without a name, linked under temporary only on publish
    std::string temporary; // the temporary name, once the file has one
    FinalAttributes final; // taken just before the name

    ~State()
    {
        closeQuietly(file);
        closeQuietly(directory);
    }
};

void Replacement::StateDeleter::operator()(State* pending) const
{
    delete pending;
}

std::string Replacement::temporaryName() const
{
    if (!state || state->temporary.empty()) {
        return {};
    }
    return state->directoryName + "/" + state->temporary;
}

namespace {

// Gives the unnamed file a temporary name, so that it can be renamed.
bool linkUnnamed(Replacement::State& state)
{
    // A name for the unnamed file (another, should one be taken meanwhile),
    // its removal on a stop armed in the same step.
    bool linked = false;
    for (int attempt = 0; attempt < 10 && !linked; ++attempt) {
        const std::string name = freeTemporaryName(state.directory, state.target);
        bool taken = false;
        auto link = [&] {
            linked = !name.empty() && linkat(AT_FDCWD, procPath(state.file).c_str(),
                                             state.directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            taken = !linked && errno == EEXIST;
            if (linked) {
                state.temporary = name;
                removeOnStop(state.directory, state.temporary);
            }
        };
        withStopsHeld(link);
        if (!linked && !taken) {
            break;
        }
    }
    return linked;
}

} // namespace

Published Replacement::publish()
{
    if (!state) {
        return Published::Failed;
    }
    // Replacing a file, its data reaches the disk before the file has any
    // name, so that after a power cut the name holds the old file or the
    // whole new one, and SIGKILL can leave an unnamed file behind only
    // between its link and its rename. A new name loses nothing and is not
    // synced.
    struct stat existing {};
    const bool replacing =
        fstatat(state->directory, state->target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if ((replacing && retryInterrupted([&] { return fdatasync(state->file); }) != 0) ||
        !giveFinalAttributes(state->file, state->final) ||
        (state->unnamed && !linkUnnamed(*state))) {
        discard();
        return Published::Failed;
    }
    bool renamed = false;
    auto rename = [&] {
        renamed = renameat(state->directory, state->temporary.c_str(), state->directory,
                           state->target.c_str()) == 0;
        if (renamed) {
            keepOnStop();
        }
    };
    withStopsHeld(rename);
    if (!renamed) {
        discard();
        return Published::Failed;
    }
    // The rename itself; a directory open only as a place cannot be synced.
    const int opened = fcntl(state->directory, F_GETFL);
    const bool synced = !replacing || opened < 0 || (opened & O_PATH) != 0 ||
                        retryInterrupted([&] { return fsync(state->directory); }) == 0;
    state.reset(); // the file stands under the name: nothing removes it now
    return synced ? Published::Renamed : Published::RenamedNotSynced;
}

bool Replacement::discard()
{
    if (!state) {
        return true;
    }
    bool removed = true;
    if (!state->temporary.empty()) {
        removed = unlinkat(state->directory, state->temporary.c_str(), 0) == 0 || errno == ENOENT;
        keepOnStop();
    }
    if (removed) {
        state.reset(); // closing an unnamed file removes it
    }
    return removed;
}

namespace detail {

std::optional<std::FILE*> openDirectly(const std::string& name)
{
    // Opening a device or a pipe neither creates nor empties anything.
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return adoptForWriting(fd);
    }
    closeQuietly(fd); // it became a regular file meanwhile
    return std::nullopt;
}

namespace {

// A name through /proc to a file already open: this program's own
// descriptor is written as it stands (its position, its appending), as
// standard output is; another process's is opened anew.
OpenedOutput openOpenFile(const Place& place)
{
    const std::string own[] = {"/proc/self/fd", "/proc/thread-self/fd", "/dev/fd",
                               "/proc/" + std::to_string(getpid()) + "/fd"};
    int fd = -1;
    if (std::find(std::begin(own), std::end(own), place.directoryName) != std::end(own) &&
        !place.last.empty() && place.last.find_first_not_of("0123456789") == std::string::npos &&
        place.last.size() < 10) {
        const int descriptor = std::stoi(place.last);
        if (fcntl(descriptor, F_GETFD) >= 0) {
            fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        }
    }
    if (fd < 0) {
        fd = openat(place.directory, place.last.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    OpenedOutput output;
    output.stream = adoptForWriting(fd);
    return output;
}

} // namespace

OpenedOutput openReplacement(const std::string& name)
{
    Place place;
    if (!findPlace(name, place)) {
        return {};
    }
    if (place.openFile) {
        return openOpenFile(place);
    }
    struct stat existing {};
    const bool exists =
        fstatat(place.directory, place.last.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    // Only a regular file is replaced, and only one the program could write
    // before, that holds nothing or a WAV file.
    if (exists && (!S_ISREG(existing.st_mode) ||
                   faccessat(place.directory, place.last.c_str(), W_OK, AT_EACCESS) != 0)) {
        return {};
    }
    FinalAttributes final;
    if (exists) {
        if (const std::optional<OutputRefused> refused = examineReplaced(place, existing, final)) {
            OpenedOutput output;
            output.refused = *refused;
            return output;
        }
    } else if (!newFileAttributes(place.directory, final)) {
        return {};
    }
    std::unique_ptr<Replacement::State, Replacement::StateDeleter> state(new Replacement::State);
    state->directoryName = place.directoryName;
    state->target = place.last;
    state->directory = place.directory;
    state->final = std::move(final);
    place.directory = -1;
    // Readable too: data already written moves on to make room for RF64's
    // larger headers.
    int fd = openat(state->directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, privateMode);
    // An unnamed file can only be given a name through /proc.
    if (fd >= 0 && access(procPath(fd).c_str(), F_OK) != 0) {
        closeQuietly(fd);
        fd = -1;
    }
    if (fd >= 0) {
        state->unnamed = true;
    } else {
        // The file is made and its removal armed in one step.
        auto make = [&] {
            state->temporary = freeTemporaryName(state->directory, state->target);
            fd = state->temporary.empty()
                     ? -1
                     : openat(state->directory, state->temporary.c_str(),
                              O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, privateMode);
            if (fd >= 0) {
                removeOnStop(state->directory, state->temporary);
            } else {
                state->temporary.clear();
            }
        };
        withStopsHeld(make);
        if (fd < 0) {
            return {};
        }
    }
    state->file = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const bool kept = state->file >= 0;
    OpenedOutput output;
    output.replacement = Replacement(std::move(state));
    if (kept) {
        output.stream = adoptForWriting(fd); // which closes fd when it cannot
    } else {
        closeQuietly(fd);
    }
    if (output.stream == nullptr) {
        output.replacement.discard();
    }
    return output;
}

} // namespace detail

} // namespace sorvex::platform
