#pragma once

namespace sorvex::platform {

// A file as the system's own calls know it: the C library's descriptor.
using NativeFile = int;
constexpr NativeFile NoFile = -1;

} // namespace sorvex::platform
