#include "platform/SystemError.h"

// What both systems' words share: the same end, whoever wrote them.
namespace sorvex::platform {

std::string describe(SystemError error)
{
    if (!error) {
        return {};
    }
    std::string words = detail::systemWords(error.code);
    // FormatMessageW ends its sentences with a period and CR LF; strerror
    // with neither.
    while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' ' ||
                              words.back() == '\t')) {
        words.pop_back();
    }
    if (!words.empty() && words.back() == '.') {
        words.pop_back();
    }
    return words;
}

} // namespace sorvex::platform
