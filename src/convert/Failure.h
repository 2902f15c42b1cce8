#pragma once

namespace sorvex {

// Why a conversion fails. Each has one console line, which the front end
// prints (see app/Converter.cpp); after any of them the program returns -1.
enum class Failure {
    // The input's byte stream could not be opened, positioned or asked for
    // its position (a pipe that cannot be read once here): its own message.
    InputStream,
    // The output name leads to the input, or to a copy of it byte for byte
    // on another volume.
    OutputIsInput,
    // The output exists, and is neither empty nor a WAV file: not replaced.
    OutputNotAWavFile,
    // The output cannot be created, examined or written, or no temporary
    // file can be made next to it.
    OutputNotOpened,
    // The input opens as a container of tracks, not as a stream.
    Container,
    // No frame of the input can start the stream.
    NoFrame,
    // A write, the final close or the rename failed.
    WriteFailed,
    // A read failed, or the input changed during the run.
    ReadFailed,
    // The input can be read only once (a pipe) and the output cannot be
    // gone back to either (a pipe, a device): the headers, written first,
    // need two readings of the input.
    NeitherPositioned,
};

} // namespace sorvex
