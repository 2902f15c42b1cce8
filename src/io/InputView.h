#pragma once

#include "io/ByteStream.h"
#include "platform/Mapping.h"
#include "platform/NativeFile.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sorvex {

// The bytes of an input by file position. Where the input is a file the
// system can map, they come from a read-only mapping of the whole file,
// read in a little ahead of the latest position and let go of behind it, so
// that memory stays flat at any size; elsewhere from a buffer of bytes that
// moves where they are asked for, filled through the stream's own seek and
// read. An input that cannot be positioned at all (a pipe) can be read once
// as a stream, front to back, through the buffer: positions then only go
// forward, but for the few KiB the buffer keeps behind the latest one.
class InputView {
public:
    static constexpr std::uint32_t DefaultBufferSize = std::uint32_t{1} << 20;
    // Buffered: what withBytes can promise at once; smaller buffers are
    // made this large.
    static constexpr std::uint32_t MaxWanted = std::uint32_t{8} << 10;
    // Buffered: how much before a position asked for stays in the buffer
    // when it moves, so that a reader that looked a frame ahead and goes on
    // just past the frame's start does not read it again.
    static constexpr std::uint32_t LookBehind = std::uint32_t{8} << 10;
    static constexpr std::uint32_t MinimumBufferSize = MaxWanted + LookBehind;
    // Mapped: how far past the latest position bytes are read in, and how
    // far behind it they are kept before they are let go.
    static constexpr std::uint64_t ReadAhead = std::uint64_t{256} << 10;
    static constexpr std::uint64_t ReleaseLag = std::uint64_t{512} << 10;

    explicit InputView(ByteStream& stream, std::uint32_t bufferSize = DefaultBufferSize);
    ~InputView();
    InputView(const InputView&) = delete;
    InputView& operator=(const InputView&) = delete;

    // What reset does with an input that cannot be positioned.
    enum class Unpositioned { Refused, ReadAsStream };
    // Measures the input anew (its end is its length), maps it where it can
    // and empties the buffer. An input that cannot be positioned is read as
    // a stream when allowed, once; else, and the second time, reset throws
    // the stream's message.
    void reset(Unpositioned unpositioned = Unpositioned::Refused);
    bool streamed() const { return streaming; }
    // The input's length; for a stream, as much of it as was read so far.
    std::uint64_t length() const { return size; }
    // Hands work(bytes, count) the input's bytes from position as one piece
    // of memory: at least wanted of them (at most MaxWanted), or all that
    // are left, and more where more are at hand. Mapped, work runs guarded
    // and may only read memory and write plain values. False, and work not
    // run or stopped short, when position is at or past the end or the
    // bytes could not be read.
    template <typename Work>
    bool withBytes(std::uint64_t position, std::uint32_t wanted, Work&& work);
    // Copies up to count bytes from position; returns how many there were,
    // fewer past the end of the input or of what could be read.
    std::uint32_t copy(std::uint64_t position, std::uint8_t* out, std::uint32_t count);
    // The same as copy, but from the file itself where the input is mapped:
    // for bytes whose pages may have been let go of, so that they are not
    // mapped in again.
    std::uint32_t copyUnmapped(std::uint64_t position, std::uint8_t* out, std::uint32_t count);
    // Something that points at bytes of the view (writes that wait to be
    // gathered) and, asked to, writes them, so that the view may let go of
    // them.
    class Holder {
    public:
        virtual void releaseHeld() = 0;

    protected:
        ~Holder() = default;
    };
    // The bytes [position, position + count) where the view holds them now,
    // to be handed to the system, which reports memory it cannot read; null
    // where it does not hold them all. They stay where they are while held.
    const std::uint8_t* bytesAt(std::uint64_t position, std::uint64_t count) const;
    // Before the view lets go of bytes at or past from (pages of the mapping,
    // or the buffer moving on), holder is asked to release what it holds;
    // until then, or until letGo().
    void hold(std::uint64_t from, Holder& holder);
    void letGo() { holder = nullptr; }
    // True once the input could not be read as far as its length promised:
    // a read error, or an input cut short since it was measured.
    bool failed() const { return readFailed; }
    // The file behind the input, for copies inside the kernel; none for a
    // stream, whose bytes are read once.
    platform::NativeFile nativeFile() const
    {
        return streaming ? platform::NoFile : stream.nativeFile();
    }

private:
    // Buffered: moves the buffer to hold count bytes from position, or all
    // that are left; false when position is not in it then.
    bool fill(std::uint64_t position, std::uint64_t count);
    // Whether the buffer holds count bytes from position, or all that are
    // left.
    bool holds(std::uint64_t position, std::uint64_t count) const
    {
        const std::uint64_t end = bufferStart + bufferFill;
        return position >= bufferStart && position < end &&
               (position + count <= end || (endReached && end == size));
    }
    // Stream: reads on, keeping what lies shortly before position.
    bool readOn(std::uint64_t position, std::uint64_t count);
    // Mapped: reads ahead of position and lets go of what lies far behind.
    void follow(std::uint64_t position);
    // Asks the holder, if any, to release what it holds.
    void askHolder();

    ByteStream& stream;
    std::uint32_t bufferSize;
    std::vector<std::uint8_t> buffer;
    std::uint64_t bufferStart = 0;
    std::uint32_t bufferFill = 0;
    platform::Mapping mapping;
    std::uint64_t populatedUpTo = 0;
    std::uint64_t releasedUpTo = 0;
    std::uint64_t size = 0;
    bool readFailed = false;
    bool streaming = false;
    // The buffer holds the input's end: the end of a seekable input, or of a
    // stream that has ended.
    bool endReached = false;
    Holder* holder = nullptr;
    std::uint64_t heldFrom = 0;
};

template <typename Work>
bool InputView::withBytes(std::uint64_t position, std::uint32_t wanted, Work&& work)
{
    if (readFailed) {
        return false;
    }
    if (mapping.bytes != nullptr) {
        if (position >= size) {
            return false;
        }
        follow(position);
        const auto count = static_cast<std::size_t>(
            std::min(size - position, std::max<std::uint64_t>(wanted, ReadAhead)));
        const std::uint8_t* bytes = mapping.bytes + position;
        auto guarded = [&] { work(bytes, count); };
        readFailed = !platform::readGuarded(guarded);
        return !readFailed;
    }
    if (!holds(position, wanted) && !fill(position, wanted)) {
        return false;
    }
    work(buffer.data() + (position - bufferStart),
         static_cast<std::size_t>(bufferStart + bufferFill - position));
    return true;
}

} // namespace sorvex
