#pragma once

namespace sorvex::platform {

// How a copy of bytes from the input to the output ended.
enum class CopyResult {
    Copied,
    // The input could not be read (a device error, a file cut short).
    ReadFailed,
    // The output took fewer bytes than it was given.
    WriteFailed,
};

} // namespace sorvex::platform
