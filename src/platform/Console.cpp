#include "platform/Console.h"

// What both systems do alike with the console's lines.
namespace sorvex::platform::detail {

bool writeBytes(std::FILE* stream, const std::string& text)
{
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
    return std::fflush(stream) == 0 && written == text.size();
}

} // namespace sorvex::platform::detail
