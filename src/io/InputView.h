#pragma once

#include "io/ByteStream.h"
#include "platform/Mapping.h"
#include "platform/NativeFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace sorvex {

// The bytes of an input by file position. Where the input is a file the
// system can map, they come from a read-only mapping of the whole file,
// read in a little ahead of the latest position and dropped behind it, so
// that memory stays flat at any size; elsewhere from a buffer of bytes that
// moves where they are asked for, filled through the byte stream's own seek
// and read. An input that cannot be positioned at all (a pipe) can be read
// once, front to back, through the buffer: positions then only go forward,
// but for the few KiB the buffer keeps behind the latest one.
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
    // far behind it they are kept before they are dropped.
    static constexpr std::uint64_t ReadAhead = std::uint64_t{256} << 10;
    static constexpr std::uint64_t DropLag = std::uint64_t{512} << 10;

    explicit InputView(ByteStream& stream, std::uint32_t bufferSize = DefaultBufferSize);
    ~InputView();
    InputView(const InputView&) = delete;
    InputView& operator=(const InputView&) = delete;

    // What reset does with an input that cannot be positioned.
    enum class Unpositioned { Refused, ReadOnce };
    // Measures the input anew (its end is its length), maps it where it can
    // and empties the buffer. An input that cannot be positioned is read
    // once when allowed; else, and the second time, reset throws the byte
    // stream's message.
    void reset(Unpositioned unpositioned = Unpositioned::Refused);
    bool readOnce() const { return readingOnce; }
    // The input's length; read once, as much of it as was read so far.
    std::uint64_t length() const { return size; }
    // Hands work(bytes, count) the input's bytes from position as one piece
    // of memory: at least wanted of them (at most MaxWanted), or all that
    // are left, and more where more are at hand. Returns what work returns,
    // a plain value. Mapped, work runs under platform::readGuarded and keeps
    // to its rules. Empty, and work not run or stopped short, when position
    // is at or past the end or the bytes could not be read.
    template <typename Work>
    auto withBytes(std::uint64_t position, std::uint32_t wanted, Work&& work)
        -> std::optional<decltype(work(std::declval<const std::uint8_t*>(), std::size_t{}))>;
    // Reads up to count bytes from position into out; returns how many
    // there were, fewer past the end of the input or of what could be read.
    std::uint32_t read(std::uint64_t position, std::uint8_t* out, std::uint32_t count);
    // The same as read, but from the file itself where the input is mapped:
    // for bytes whose pages may have been dropped, so that they are not
    // mapped in again.
    std::uint32_t readFromFile(std::uint64_t position, std::uint8_t* out, std::uint32_t count);
    // What pins bytes of the view (writes that wait to be gathered point at
    // them) and, asked to, writes them out, so that the view may drop them.
    class Pinner {
    public:
        virtual void writePinned() = 0;

    protected:
        ~Pinner() = default;
    };
    // The bytes [position, position + count) where the view has them now,
    // to be handed to the system, which reports memory it cannot read; null
    // where it does not have them all. They stay where they are while
    // pinned.
    const std::uint8_t* bytesAt(std::uint64_t position, std::uint64_t count) const;
    // Pins the bytes at or past from: before the view drops any of them
    // (pages of the mapping, or the buffer moving on), pinner is asked to
    // write them out, and they are unpinned.
    void pin(std::uint64_t from, Pinner& pinner);
    void unpin() { pinner = nullptr; }
    // True once the input could not be read as far as its length promised
    // (a read error, or an input cut short since it was measured), or a
    // read of an input read once failed.
    bool failed() const { return readFailed; }
    // The file behind the input, for copies inside the kernel; none for an
    // input read once.
    platform::NativeFile nativeFile() const
    {
        return readingOnce ? platform::NoFile : stream.nativeFile();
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
    // Read once: reads on, keeping what lies shortly before position.
    bool readOn(std::uint64_t position, std::uint64_t count);
    // Mapped: reads in ahead of position and drops what lies far behind.
    void follow(std::uint64_t position);
    // Asks the pinner, if any, to write out what it pins.
    void askPinner();

    ByteStream& stream;
    std::uint32_t bufferSize;
    std::vector<std::uint8_t> buffer;
    std::uint64_t bufferStart = 0;
    std::uint32_t bufferFill = 0;
    platform::Mapping mapping;
    std::uint64_t readInUpTo = 0;
    std::uint64_t droppedUpTo = 0;
    std::uint64_t size = 0;
    bool readFailed = false;
    bool readingOnce = false;
    // The buffer holds the input's end: the end of a seekable input, or of
    // one read once that has ended.
    bool endReached = false;
    Pinner* pinner = nullptr;
    std::uint64_t pinnedFrom = 0;
};

template <typename Work>
auto InputView::withBytes(std::uint64_t position, std::uint32_t wanted, Work&& work)
    -> std::optional<decltype(work(std::declval<const std::uint8_t*>(), std::size_t{}))>
{
    using Result = decltype(work(std::declval<const std::uint8_t*>(), std::size_t{}));
    static_assert(std::is_trivially_copyable_v<Result> && std::is_trivially_destructible_v<Result>,
                  "what a guarded read hands back is a plain value");
    if (readFailed) {
        return std::nullopt;
    }
    if (mapping.bytes != nullptr) {
        if (position >= size) {
            return std::nullopt;
        }
        follow(position);
        const auto count = static_cast<std::size_t>(
            std::min(size - position, std::max<std::uint64_t>(wanted, ReadAhead)));
        const std::uint8_t* bytes = mapping.bytes + position;
        Result result{};
        auto guarded = [&] { result = work(bytes, count); };
        readFailed = !platform::readGuarded(guarded);
        if (readFailed) {
            return std::nullopt;
        }
        return result;
    }
    if (!holds(position, wanted) && !fill(position, wanted)) {
        return std::nullopt;
    }
    return work(buffer.data() + (position - bufferStart),
                static_cast<std::size_t>(bufferStart + bufferFill - position));
}

} // namespace sorvex
