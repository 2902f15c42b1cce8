#pragma once

#include "platform/NativeFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

// C library streams as the program uses them: UTF-8 names and 64-bit
// positions on every system.
namespace sorvex::platform {

// fopen for a UTF-8 name, and fseek and ftell with 64-bit positions (fseek's
// SEEK_SET, SEEK_CUR, SEEK_END).
std::FILE* openFile(const std::string& name, const char* mode);
// Opens a name for reading in binary mode without waiting for anything to
// open (a FIFO without a writer, a device), so that what it is can be asked
// before it is read; null when it cannot be opened.
std::FILE* openWithoutWaiting(const std::string& name);
int seekFile(std::FILE* stream, std::int64_t offset, int whence);
std::int64_t tellFile(std::FILE* stream);

NativeFile nativeFileOf(std::FILE* stream);
// Reads up to count bytes of file from offset, leaving its position as it
// is; the count read, 0 at the end, -1 on failure.
std::int64_t readAt(NativeFile file, std::uint64_t offset, void* buffer, std::size_t count);
// Writes up to count bytes into file at offset, leaving its position as it
// is; the count written, -1 on failure.
std::int64_t writeAt(NativeFile file, std::uint64_t offset, const void* buffer, std::size_t count);
// A binary stream that writes to file and owns it; when none can be made,
// the file is closed and the result is null.
std::FILE* adoptForWriting(NativeFile file);
// A file of the program's own, to write and read back: private to it, and
// removed by the system once it is closed or the program ends, however it
// ends (where the system can make it so: else removed at once, with only
// the open stream left); in the directory for temporary files (TMPDIR, or
// the system's). Null when none can be made.
std::FILE* openScratchFile();
// A stream of its own onto the file standard output writes to.
std::FILE* duplicateStandardOutput();
// Whether every write to file goes to its end (it was opened for
// appending); true where the system does not tell.
bool appends(NativeFile file);
// Cuts the file off at its current position, where writing it ended.
bool truncateHere(NativeFile file);
// Lets a pipe read from hold a mebibyte, so that its writer runs on while
// this process writes what it read; nothing where file is no pipe or the
// system keeps pipes smaller.
void widenPipe(NativeFile file);

} // namespace sorvex::platform
