#pragma once

#include "platform/FileInfo.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

// What the Windows sources share: names are UTF-8 inside the program and
// UTF-16 at the system's door, and files are asked about through handles.
namespace sorvex::platform {

// UTF-16 for a name, exactly; none when the text has no UTF-16 form (bytes
// that are no UTF-8, or a lone surrogate as utf8 keeps it), so that such a
// name opens nothing rather than another file.
std::optional<std::wstring> wide(const std::string& text);
// UTF-16 for showing: what has no exact form shows as U+FFFD.
std::wstring wideForShowing(const std::string& text);
// UTF-8 from UTF-16. A lone surrogate, which a command line can carry and no
// UTF-8 can, is kept in the three bytes UTF-8 would give its code point:
// shown as it came, and taken back by no exact conversion.
std::string utf8(const wchar_t* text);

// The name as the system resolves it (GetFullPathNameW): drive-relative
// names against that drive's current directory, the root of the current
// drive, "." and ".."; `\\?\` names are taken as they are. Empty when it
// has none.
std::wstring fullPathOf(const std::wstring& name);
// The `\\?\` form of a full path, which no length limit applies to:
// `\\?\C:\dir\name`, `\\?\UNC\server\share\name`; one of that form,
// or the system's own `\??\`, as it is.
std::wstring longPathOf(const std::wstring& full);
// Whether a name leads into the named pipe file system: `\\.\pipe\`,
// `\\?\pipe\`, `\\SERVER\pipe\` or the system's own `\??\pipe\` and
// `\??\UNC\SERVER\pipe\`, judged from its full path alone, since
// any open of a pipe's name, even one that only asks about it, connects to
// the pipe as its client.
bool namesPipe(const std::wstring& name);

HANDLE handleOf(std::FILE* stream);
// Opens a name only to look at it, directories included; a pipe's name
// is kept from it (namesPipe).
HANDLE openForQuery(const std::wstring& name);
// Volume serial number and file index of an open handle; false when the
// system tells none (a console, a pipe).
bool identityOf(HANDLE handle, FileIdentity& identity);

} // namespace sorvex::platform
