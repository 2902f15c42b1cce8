#include "platform/Console.h"

namespace sorvex::platform {

bool writeConsole(std::FILE* stream, const std::string& text)
{
    return detail::writeBytes(stream, text); // a terminal takes UTF-8 as it is
}

} // namespace sorvex::platform
