#pragma once

#include "platform/NativeFile.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// What the system tells of files: which file a name or a stream is, and
// whether it changed.
namespace sorvex::platform {

// Device and inode, or volume serial number and file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
};
bool operator==(const FileIdentity& a, const FileIdentity& b);

// What tells whether a file's bytes changed: which file it is, its size, and
// when its contents last changed (nanoseconds). Its metadata (permissions,
// links, names, extended attributes) is no part of it.
struct FileState {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};
bool operator==(const FileState& a, const FileState& b);
bool operator!=(const FileState& a, const FileState& b);

// The state of an open stream's file, asked past any cache of attributes (a
// FUSE or network file system's); empty when the system cannot tell.
std::optional<FileState> stateOf(std::FILE* stream);
// Whether an open stream writes to a regular file (not a device, a pipe or
// a terminal).
bool isRegularFile(std::FILE* stream);
// Whether file is the null device, which keeps nothing written to it and
// takes any position; false where the system does not tell.
bool keepsNothing(NativeFile file);

enum class NameKind { Missing, RegularFile, OtherFile };
struct NameInfo {
    NameKind kind = NameKind::Missing;
    FileState state; // of an existing file
};
// What a name refers to, links followed, asked past any cache of
// attributes; empty when it cannot be examined for another reason than not
// existing.
std::optional<NameInfo> examine(const std::string& name);

// True when the existing file a name refers to is the file of state: the
// same identity, or, on another volume, the same file number, size and
// modification time, which is the file seen through another mount (a FUSE
// view of its directory, an overlay).
bool sameFile(const NameInfo& named, const FileState& state);

// True when the existing regular file named, on another volume than input
// (inputFile) and of its size, holds its bytes, as far as the first and the
// last 64 KiB and a block from the middle tell: the input seen through a
// view that numbers files or keeps times of its own (a FUSE file system),
// or a copy of it byte for byte, which is no loss to keep. False when
// either cannot be read there. The name is opened without waiting (a FIFO
// moved there meanwhile) and read only once it is the regular file
// examined.
bool sameBytesElsewhere(const std::string& name, const NameInfo& named, const FileState& input,
                        NativeFile inputFile);

// True when name is the file that standard output writes to.
bool isStandardOutput(const std::string& name);

} // namespace sorvex::platform
