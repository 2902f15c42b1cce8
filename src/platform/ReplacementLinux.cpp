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
#include <sys/sysmacros.h>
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

// One of the kernel's protections in fs, as /proc/sys tells it; 1 where it
// does not say, as a kernel does by default.
int protection(const char* name)
{
    std::ifstream setting(std::string("/proc/sys/fs/") + name);
    int level = 1;
    setting >> level;
    return level;
}

// Whether the kernel's rule for links in sticky, world-writable directories
// (fs.protected_symlinks) lets this program follow link, which is in
// directory. The kernel applies it where it follows the links itself; here
// it is applied to every link of the chain all the same, and to a link to
// nothing yet, which the kernel cannot be asked to follow without creating
// its target.
bool mayFollow(int directory, const struct stat& link)
{
    const int protectedLinks = protection("protected_symlinks");
    struct stat holder {};
    if (protectedLinks == 0 || fstat(directory, &holder) != 0) {
        return protectedLinks == 0;
    }
    const bool sharedSticky = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    return !sharedSticky || link.st_uid == geteuid() || link.st_uid == holder.st_uid;
}

// Whether the kernel's rule for existing files in sticky directories
// (fs.protected_regular), which the shell's `>` meets, lets this program
// replace owner's file in directory: at 1 not in one anyone may write to,
// at 2 not in one its group may write to either, unless the file is the
// user's own or the directory owner's. The rename the program replaces it
// with is no open the kernel would ask.
bool mayReplaceIn(int directory, uid_t owner)
{
    const int level = protection("protected_regular");
    struct stat holder {};
    if (level == 0 || fstat(directory, &holder) != 0) {
        return level == 0;
    }
    const bool shared =
        (holder.st_mode & S_IWOTH) != 0 || (level >= 2 && (holder.st_mode & S_IWGRP) != 0);
    return (holder.st_mode & S_ISVTX) == 0 || !shared || owner == geteuid() ||
           owner == holder.st_uid;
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
        if (!mayFollow(place.directory, entry)) {
            errno = EACCES; // as the kernel refuses it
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

// The errors with which the system says that it keeps no such attribute for
// this file or this user, rather than that keeping it failed.
bool keepsNone(int error)
{
    return error == EPERM || error == EINVAL || error == ENOTSUP || error == ENOSYS;
}

// Gives file the attributes it is to have under its name: the owner and
// group where the system allows (root keeps both, a member of the file's
// group keeps the group, anyone else makes the file their own), then the
// access ACL (where the file system keeps none, the mode alone), then the
// mode, whose set-ID bits a change of owner, an ACL or a write by a user
// other than root cleared. False, with the system's error in errno, when a
// step failed that the system allows: a change of owner or group refused
// otherwise than as not allowed, the ACL (the mode would open the file to
// the users of another ACL), and the mode where the file system keeps the
// mode a file is made with (keepsModes; FAT, say, gives every file the
// mount's).
bool giveFinalAttributes(int file, const FinalAttributes& final, bool keepsModes)
{
    struct stat now {};
    if (fstat(file, &now) != 0) {
        return false;
    }
    if (final.owner && (now.st_uid != final.owner->st_uid || now.st_gid != final.owner->st_gid) &&
        fchown(file, final.owner->st_uid, final.owner->st_gid) != 0) {
        if (!keepsNone(errno)) {
            return false;
        }
        // Not root: the group alone, where the user is a member of it.
        if (now.st_gid != final.owner->st_gid &&
            fchown(file, static_cast<uid_t>(-1), final.owner->st_gid) != 0 && !keepsNone(errno)) {
            return false;
        }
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
    return fchmod(file, final.mode) == 0 || !keepsModes;
}

// What a name holds, examined as a file to be replaced: opened through its
// directory without following a link or waiting for anything to open (a
// FIFO), its status asked of the file system itself (a FUSE or network file
// system's cached size may be a second old) before anything is read, and
// its first bytes read. Only a regular file is replaced, and only one the
// program could write, that the kernel's protections would let the shell's
// `>` open, that holds nothing or a WAV file.
struct Occupant {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<OutputRefused> refused;
    int error = 0;         // the system's, behind a refusal
    FinalAttributes final; // what the file that takes its place keeps of it
};

bool sameFile(const Occupant& a, const Occupant& b)
{
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool operator==(const FinalAttributes& a, const FinalAttributes& b)
{
    const auto owner = [](const FinalAttributes& final) {
        return final.owner ? std::make_pair(final.owner->st_uid, final.owner->st_gid)
                           : std::make_pair(static_cast<uid_t>(-1), static_cast<gid_t>(-1));
    };
    return owner(a) == owner(b) && a.accessAcl == b.accessAcl && a.mode == b.mode;
}

Occupant examineOccupant(int directory, const std::string& name)
{
    Occupant occupant;
    const auto refuse = [&occupant](OutputRefused why, int error) {
        occupant.refused = why;
        occupant.error = error;
        return occupant;
    };
    const int fd =
        openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        return occupant;
    }
    occupant.exists = true;
    if (fd < 0) {
        // A link that took the name is no file to replace.
        return errno == ELOOP ? refuse(OutputRefused::NotAWavFile, 0)
                              : refuse(OutputRefused::CannotOpen, errno);
    }
    struct Closer {
        int fd;
        ~Closer() { closeQuietly(fd); }
    } closer{fd};
    struct statx fresh {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh) != 0) {
        return refuse(OutputRefused::CannotOpen, errno);
    }
    occupant.device = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
    occupant.inode = fresh.stx_ino;
    if (!S_ISREG(fresh.stx_mode)) {
        return refuse(OutputRefused::NotAWavFile, 0);
    }
    if ((fresh.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) {
        return refuse(OutputRefused::CannotOpen, EPERM); // no rename replaces it
    }
    if (faccessat(AT_FDCWD, procPath(fd).c_str(), W_OK, AT_EACCESS) != 0) {
        return refuse(OutputRefused::CannotOpen, errno);
    }
    if (!mayReplaceIn(directory, fresh.stx_uid)) {
        return refuse(OutputRefused::CannotOpen, EACCES);
    }
    std::uint8_t first[ReplaceableProbeSize];
    std::size_t count = 0;
    while (count < sizeof first) {
        const ssize_t got = retryInterrupted([&] {
            return pread(fd, first + count, sizeof first - count, static_cast<off_t>(count));
        });
        if (got < 0) {
            return refuse(OutputRefused::CannotOpen, errno);
        }
        if (got == 0) {
            break;
        }
        count += static_cast<std::size_t>(got);
    }
    // Fewer bytes than its size promises: what it holds is not known.
    if (count < std::min<std::uint64_t>(sizeof first, fresh.stx_size)) {
        return refuse(OutputRefused::CannotOpen, EIO);
    }
    if (!isReplaceable(first, count)) {
        return refuse(OutputRefused::NotAWavFile, 0);
    }
    Attribute acl = attributeOf(fd, accessAclName);
    if (!acl.readable) {
        return refuse(OutputRefused::CannotOpen, errno);
    }
    struct stat owner {};
    owner.st_uid = fresh.stx_uid;
    owner.st_gid = fresh.stx_gid;
    occupant.final.owner = owner;
    occupant.final.accessAcl = std::move(acl.value);
    occupant.final.mode = fresh.stx_mode & 07777;
    return occupant;
}

} // namespace

struct Replacement::State {
    int directory = -1; // where the file goes
    std::string directoryName;
    std::string target;    // its name there
    int file = -1;         // the temporary file, kept open for syncing and its attributes
    bool unnamed = false;  // made without a name, linked under temporary only to replace
    std::string temporary; // the temporary name, once the file has one
    Occupant occupant;     // what the name holds, as last examined
    // The file system keeps the mode a file is made with.
    bool keepsModes = true;
    bool dataSynced = false;
    bool attributesGiven = false;
    // The file system takes no flags of renameat2 (FUSE, for one): the name
    // is examined again just before a plain rename.
    bool flagsRefused = false;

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

// How one try at putting the file under its name ended.
enum class Try {
    Published,
    // What the name holds changed since it was examined: examined anew, and
    // tried again.
    Again,
    Failed,
    Refused,
};

// Whether the file that came out of an exchange, or that a look at the name
// found, may go: the file examined, or one that took the name since and
// passes the same examination and keeps the same attributes (another run
// that wrote the same name, say), which the new file already has.
bool mayGo(const Occupant& found, const Replacement::State& state)
{
    return !found.refused && found.exists &&
           (sameFile(found, state.occupant) ||
            (state.attributesGiven && found.final == state.occupant.final));
}

// What the name holds now becomes the occupant to replace, with the
// attributes that go with it; Refused when it may not be replaced.
Try takeOccupant(Replacement::State& state, Occupant& refusal)
{
    Occupant now = examineOccupant(state.directory, state.target);
    if (now.refused) {
        refusal = std::move(now);
        return Try::Refused;
    }
    if (!now.exists && !newFileAttributes(state.directory, now.final)) {
        return Try::Failed;
    }
    state.attributesGiven = state.attributesGiven && now.final == state.occupant.final;
    state.occupant = std::move(now);
    return Try::Again;
}

// Renames the temporary file onto its name, a stop disarmed in the same
// step; with flags, those of renameat2. False with the system's error in
// errno.
bool renameTemporary(Replacement::State& state, unsigned flags)
{
    bool renamed = false;
    int error = 0;
    auto rename = [&] {
        renamed = renameat2(state.directory, state.temporary.c_str(), state.directory,
                            state.target.c_str(), flags) == 0;
        error = errno;
        if (renamed) {
            keepOnStop();
            state.temporary.clear();
        }
    };
    withStopsHeld(rename);
    errno = error;
    return renamed;
}

bool refusesFlags(int error)
{
    return error == EINVAL || error == ENOSYS;
}

// Onto a name that was free: only while it still is. The unnamed file is
// linked there directly (unless an exchange gave it a name meanwhile); a
// named one renamed without replacing, or where the file system refuses
// that, linked, or renamed after a fresh look at the name.
Try publishOnFreeName(Replacement::State& state)
{
    if (state.unnamed && state.temporary.empty()) {
        if (linkat(AT_FDCWD, procPath(state.file).c_str(), state.directory, state.target.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
            return Try::Published;
        }
        return errno == EEXIST ? Try::Again : Try::Failed;
    }
    if (!state.flagsRefused) {
        if (renameTemporary(state, RENAME_NOREPLACE)) {
            return Try::Published;
        }
        if (!refusesFlags(errno)) {
            return errno == EEXIST ? Try::Again : Try::Failed;
        }
        state.flagsRefused = true;
    }
    // A hard link takes only a free name too; where the file system makes
    // none, the rename follows the fresh look at the name at once.
    bool linked = false;
    int error = 0;
    auto link = [&] {
        linked = linkat(state.directory, state.temporary.c_str(), state.directory,
                        state.target.c_str(), 0) == 0;
        error = errno;
        if (linked) {
            unlinkat(state.directory, state.temporary.c_str(), 0);
            keepOnStop();
            state.temporary.clear();
        }
    };
    withStopsHeld(link);
    if (linked) {
        return Try::Published;
    }
    if (error == EEXIST || examineOccupant(state.directory, state.target).exists) {
        return Try::Again;
    }
    return renameTemporary(state, 0) ? Try::Published : Try::Failed;
}

// Onto a name that holds a file: the two exchanged, and the one that comes
// out checked to be the file examined, still empty or a WAV file, before it
// is removed; anything else is put back under its name and examined as a
// new occupant. A stop is held off meanwhile, so that none can remove what
// came out before it is put back.
Try replaceOccupant(Replacement::State& state, Occupant& refusal)
{
    if (state.unnamed && state.temporary.empty() && !linkUnnamed(state)) {
        return Try::Failed;
    }
    bool exchanged = false;
    bool replaced = false;
    bool putBack = false;
    int error = 0;
    auto exchange = [&] {
        exchanged = renameat2(state.directory, state.temporary.c_str(), state.directory,
                              state.target.c_str(), RENAME_EXCHANGE) == 0;
        error = errno;
        if (!exchanged) {
            return;
        }
        replaced = mayGo(examineOccupant(state.directory, state.temporary), state);
        if (replaced) {
            unlinkat(state.directory, state.temporary.c_str(), 0);
            keepOnStop();
            state.temporary.clear();
            return;
        }
        putBack = renameat2(state.directory, state.temporary.c_str(), state.directory,
                            state.target.c_str(), RENAME_EXCHANGE) == 0;
        error = errno;
    };
    withStopsHeld(exchange);
    if (replaced) {
        return Try::Published;
    }
    if (!exchanged) {
        if (refusesFlags(error)) {
            state.flagsRefused = true;
            return Try::Again;
        }
        errno = error;
        return error == ENOENT ? takeOccupant(state, refusal) : Try::Failed;
    }
    if (!putBack) {
        // The new file stands under the name, what came out under the
        // temporary one: neither is removed.
        keepOnStop();
        state.temporary.clear();
        errno = error;
        return Try::Failed;
    }
    return takeOccupant(state, refusal);
}

// Where the file system takes no flags of renameat2: the name examined
// just before a plain rename replaces what it holds.
Try replaceAfterALook(Replacement::State& state, Occupant& refusal)
{
    if (state.unnamed && state.temporary.empty() && !linkUnnamed(state)) {
        return Try::Failed;
    }
    if (mayGo(examineOccupant(state.directory, state.target), state)) {
        return renameTemporary(state, 0) ? Try::Published : Try::Failed;
    }
    return takeOccupant(state, refusal);
}

} // namespace

Published Replacement::publish()
{
    if (!state) {
        return Published::Failed;
    }
    // A name that changes under every try ends the run.
    constexpr int tries = 64;
    Occupant refusal;
    Try tried = Try::Again;
    bool replacing = false;
    for (int attempt = 0; attempt < tries && tried == Try::Again; ++attempt) {
        replacing = state->occupant.exists;
        // Replacing a file, its data reaches the disk before the file has
        // any name, so that after a power cut the name holds the old file
        // or the whole new one, and SIGKILL can leave an unnamed file
        // behind only between its link and its rename. A new name loses
        // nothing and is not synced.
        if (replacing && !state->dataSynced) {
            state->dataSynced = retryInterrupted([&] { return fdatasync(state->file); }) == 0;
            if (!state->dataSynced) {
                tried = Try::Failed;
                break;
            }
        }
        if (!state->attributesGiven) {
            state->attributesGiven =
                giveFinalAttributes(state->file, state->occupant.final, state->keepsModes);
            if (!state->attributesGiven) {
                tried = Try::Failed;
                break;
            }
        }
        if (!replacing) {
            tried = publishOnFreeName(*state);
            if (tried == Try::Again) {
                tried = takeOccupant(*state, refusal);
            }
        } else if (state->flagsRefused) {
            tried = replaceAfterALook(*state, refusal);
        } else {
            tried = replaceOccupant(*state, refusal);
        }
    }
    if (tried != Try::Published) {
        failure = {static_cast<unsigned long>(tried == Try::Refused ? refusal.error : errno)};
        refused = refusal.refused.value_or(OutputRefused::CannotOpen);
        discard();
        return tried == Try::Refused ? Published::Refused : Published::Failed;
    }
    // The rename itself; a directory open only as a place cannot be synced.
    const int opened = fcntl(state->directory, F_GETFL);
    const bool synced = !replacing || opened < 0 || (opened & O_PATH) != 0 ||
                        retryInterrupted([&] { return fsync(state->directory); }) == 0;
    if (!synced) {
        failure = lastSystemError();
    }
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
        // Only while the name is the file's own: what came out of an
        // exchange that could not be put back is somebody else's.
        struct stat own {};
        struct stat named {};
        const bool ours =
            fstat(state->file, &own) == 0 &&
            fstatat(state->directory, state->temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            own.st_dev == named.st_dev && own.st_ino == named.st_ino;
        removed = !ours || unlinkat(state->directory, state->temporary.c_str(), 0) == 0 ||
                  errno == ENOENT;
        if (!removed) {
            failure = lastSystemError();
        }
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
    output.error = lastSystemError();
    output.stream = adoptForWriting(fd);
    if (output.stream != nullptr) {
        output.error = {};
    }
    return output;
}

} // namespace

OpenedOutput openReplacement(const std::string& name)
{
    OpenedOutput output;
    Place place;
    if (!findPlace(name, place)) {
        output.error = lastSystemError();
        return output;
    }
    if (place.openFile) {
        return openOpenFile(place);
    }
    // Nothing could be removed or replaced in an append-only directory, nor
    // made in an immutable one: found before anything is written.
    struct statx directory {};
    if (statx(place.directory, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &directory) != 0) {
        output.error = lastSystemError();
        return output;
    }
    if ((directory.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0) {
        output.error = {EPERM};
        return output;
    }
    Occupant occupant = examineOccupant(place.directory, place.last);
    if (occupant.refused) {
        output.refused = *occupant.refused;
        output.error = {static_cast<unsigned long>(occupant.error)};
        return output;
    }
    if (!occupant.exists && !newFileAttributes(place.directory, occupant.final)) {
        output.error = lastSystemError();
        return output;
    }
    std::unique_ptr<Replacement::State, Replacement::StateDeleter> state(new Replacement::State);
    state->directoryName = place.directoryName;
    state->target = place.last;
    state->directory = place.directory;
    state->occupant = std::move(occupant);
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
        int error = 0;
        auto make = [&] {
            state->temporary = freeTemporaryName(state->directory, state->target);
            fd = state->temporary.empty()
                     ? -1
                     : openat(state->directory, state->temporary.c_str(),
                              O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, privateMode);
            error = errno;
            if (fd >= 0) {
                removeOnStop(state->directory, state->temporary);
            } else {
                state->temporary.clear();
            }
        };
        withStopsHeld(make);
        if (fd < 0) {
            output.error = {static_cast<unsigned long>(error)};
            return output;
        }
    }
    struct stat made {};
    state->keepsModes = fstat(fd, &made) == 0 && (made.st_mode & 07777) == privateMode;
    state->file = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const bool kept = state->file >= 0;
    output.error = lastSystemError();
    output.replacement = Replacement(std::move(state));
    if (kept) {
        output.stream = adoptForWriting(fd); // which closes fd when it cannot
    } else {
        closeQuietly(fd);
    }
    if (output.stream == nullptr) {
        output.replacement.discard();
    } else {
        output.error = {};
    }
    return output;
}

} // namespace detail

bool namesNoFileToNameAfter(const std::string& name)
{
    const std::optional<NameInfo> info = examine(name);
    if (!info || info->kind == NameKind::Missing) {
        return false;
    }
    Place place;
    return info->kind == NameKind::OtherFile || (findPlace(name, place) && place.openFile);
}

} // namespace sorvex::platform
