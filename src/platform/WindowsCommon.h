#pragma once

#include "platform/FileInfo.h"

#include <windows.h>

#include <cstdio>
#include <string>

// What the Windows sources share: names are UTF-8 inside the program and
// UTF-16 at the system's door, and files are asked about through handles.
namespace sorvex::platform {

std::wstring wide(const std::string& text);
std::string utf8(const wchar_t* text);

HANDLE handleOf(std::FILE* stream);
// Opens a name only to look at it, directories included.
HANDLE openForQuery(const std::wstring& name);
// Volume serial number and file index of an open handle; false when the
// system tells none (a console, a pipe).
bool identityOf(HANDLE handle, FileIdentity& identity);

} // namespace sorvex::platform
