#pragma once

#include <cstdio>
#include <string>

// The program's lines as the user reads them.
namespace sorvex::platform {

// Writes text (UTF-8) to stream and flushes it: to a console as wide text,
// which it shows in any script whatever its code page (Windows); anywhere
// else byte for byte. False when not all of it was taken.
bool writeConsole(std::FILE* stream, const std::string& text);

namespace detail {

// The bytes of text, then a flush; false when not all of them went.
bool writeBytes(std::FILE* stream, const std::string& text);

} // namespace detail

} // namespace sorvex::platform
