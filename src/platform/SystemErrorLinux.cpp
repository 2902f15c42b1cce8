/*
 * Numbers a failure by errno, to be read before another call changes it, and words it with
 * strerror.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace sorvex::platform {

SystemError lastSystemError()
{
    return {static_cast<unsigned long>(errno)};
}

namespace detail {

std::string systemWords(unsigned long code)
{
    return std::strerror(static_cast<int>(code));
}

} // namespace detail

} // namespace sorvex::platform
