#include "convert/Conversion.h"

#include "ac3/Ac3Reader.h"
#include "convert/FrameWalk.h"
#include "convert/WavFormat.h"
#include "io/FileHandle.h"
#include "io/KeptAside.h"
#include "io/RangeCopier.h"
#include "platform/FileInfo.h"
#include "riff/Ac3WavWriter.h"

#include <algorithm>
#include <cstdint>
#include <optional>

// Sections: the conversion's steps once the input is open (the output, the
// passes, the end); the entry points, where a failure of the input's byte
// stream becomes a Failure.
namespace sorvex {

namespace {

std::optional<Failure> failureOf(CopyResult result)
{
    switch (result) {
    case CopyResult::ReadFailed:
        return Failure::ReadFailed;
    case CopyResult::WriteFailed:
        return Failure::WriteFailed;
    case CopyResult::Copied:
        break;
    }
    return std::nullopt;
}

ConversionReport reportOf(const DecidingWalk& chosen)
{
    const Ac3FrameHeader& reference = chosen.walk.reference();
    const StreamStatistics& counted = chosen.statistics;
    return {reference.sampleRate, counted.totalValidFrameSize(), counted.averageBitrate(reference),
            counted.sampleCount(), counted.frameCount(),
            // Without a stream, there is no other.
            chosen.walk.referenceKnown() ? counted.framesLeftOut(StreamKey::of(reference)) : 0};
}

// What the headers hold, and the layout chosen for it once the deciding
// walk has ended.
struct Headers {
    Ac3WavWriter::Totals totals{0, 0};
    WavLayout layout = WavLayout::Riff;
};

// One conversion once the input is open. The writer, and in each pass the
// copier that writes into it, live here: the copier gathers ranges of the
// reader's view and writes them into the writer's file before the window
// moves on, and is finished and gone before that file is closed.
class Conversion {
public:
    Conversion(Ac3Reader& input, const std::string& outputName, const ConversionSettings& settings,
               ConversionObserver& observer)
        : reader(input), writer(outputName), outputName(outputName), settings(settings),
          observer(observer)
    {
    }

    // Throws the input's byte stream's message.
    std::optional<Failure> run();
    // After a failure: removes what was written; false when the temporary
    // file stays.
    bool discardOutput() { return writer.discard(); }
    std::string temporaryName() const { return writer.temporaryName(); }
    // The system's error behind the failure run() returned, if any.
    platform::SystemError reason() const { return systemError; }
    // What the input was refused as, if it was.
    std::optional<ContainerKind> refusedContainer() const { return container; }

private:
    enum class OutputName { AnotherFile, TheInput, Unknown };

    OutputName whatOutputNames();
    // Why the writer refused its output, at its open or its close.
    Failure refusal()
    {
        return because(writer.refused() == platform::OutputRefused::NotAWavFile
                           ? Failure::OutputNotAWavFile
                           : Failure::OutputNotOpened,
                       writer.error());
    }
    std::optional<Failure> convertOpenFiles();
    // Reads the input once, copying the accepted frames after a placeholder
    // for the headers, which are written last.
    std::optional<Failure> convertInOnePass();
    // Reads the input twice: the totals, then the copy after the headers.
    std::optional<Failure> convertInTwoPasses();
    // The walks that decide which stream the input holds, over every window
    // from the view's first: the first walk's accepted frames handed to
    // accepted while the window holds them, and windowDone told before it
    // moves on (false: no window more). False when the bytes the first walk
    // passed before its reference hold a container.
    template <typename Accepted, typename WindowDone>
    bool decide(StreamDecision& decision, Accepted&& accepted, WindowDone&& windowDone);
    // The second of two passes over a clean input: all of it, expected bytes.
    CopyResult copyWholeInput(std::uint64_t expected);
    // The chosen stream's frames, each whole and in order, into the data
    // chunk, from view, whose first byte is the input's at origin.
    CopyResult copyFrames(InputView& view, const DecidingWalk& chosen, std::uint64_t origin);
    // After the deciding walks: the report of the stream kept, and the
    // failure it ends with, if any; else the headers it calls for.
    std::optional<Failure> judgeDecidingWalk(const DecidingWalk& chosen, Headers& headers);
    // In one pass, after the copy: the headers over the place taken for
    // them, once the data has moved on where they are larger.
    std::optional<Failure> writeHeadersLast(const Headers& headers);
    // Before the walk: whether the input's first bytes, as the rewound
    // reader's view holds them (read once, as the first read brought them),
    // open as a container; its kind is kept for the result.
    bool refusedAsContainer();
    // Once every byte is written: the input unchanged since inputBefore (an
    // input read once always is), and the output finished.
    std::optional<Failure> finishOutput(const std::optional<platform::FileState>& inputBefore);
    // failure, with the system's error behind it kept for the result.
    Failure because(Failure failure, platform::SystemError error)
    {
        systemError = error;
        return failure;
    }
    // The failure a copy ended with, if any: a failed write with the
    // system's error behind it.
    std::optional<Failure> copyFailure(CopyResult copied, platform::SystemError writeError)
    {
        const std::optional<Failure> failure = failureOf(copied);
        return failure == Failure::WriteFailed ? because(*failure, writeError) : failure;
    }
    // A failed write into the output, by the writer itself or by copier.
    Failure writeFailed(const RangeCopier* copier = nullptr)
    {
        return because(Failure::WriteFailed,
                       copier != nullptr ? copier->writeError() : writer.error());
    }

    Ac3Reader& reader;
    Ac3WavWriter writer;
    const std::string& outputName;
    const ConversionSettings& settings;
    ConversionObserver& observer;
    std::optional<ContainerKind> container;
    platform::SystemError systemError;
    // The copy of the second pass failed to write, with this error.
    platform::SystemError copyError;
};

// Whether the output name reaches the input, by any path or link: the input
// as opened against the file the name leads to, or against its bytes where
// the name leads to another volume. Unknown when either cannot be examined,
// which counts as a refusal.
Conversion::OutputName Conversion::whatOutputNames()
{
    const std::optional<platform::FileState> input = reader.state();
    const std::optional<platform::NameInfo> output = platform::examine(outputName);
    if (!input || !output) {
        systemError = platform::lastSystemError();
        return OutputName::Unknown;
    }
    return platform::sameFile(*output, *input) ||
                   platform::sameBytesElsewhere(outputName, *output, *input, reader.nativeFile())
               ? OutputName::TheInput
               : OutputName::AnotherFile;
}

std::optional<Failure> Conversion::run()
{
    const OutputName named = whatOutputNames();
    if (named == OutputName::TheInput) {
        return Failure::OutputIsInput;
    }
    if (named == OutputName::Unknown) {
        return Failure::OutputNotOpened;
    }
    if (!writer.open(FileHandle::OpenWrite | FileHandle::OpenCreate | FileHandle::OpenWriteOnly |
                     FileHandle::OpenReplace)) {
        return refusal();
    }
    return convertOpenFiles();
}

// One pass where the output is a temporary file of the program's own, whose
// start can be written last, and the input is read once (a pipe) or its
// size fits the 32-bit fields; its data moves on should the totals call for
// RF64's larger headers all the same (a stream past 2^32 samples). Two
// passes elsewhere, which know the layout before they write the headers:
// over 4 GiB no file's data moves.
std::optional<Failure> Conversion::convertOpenFiles()
{
    if (settings.passes == ConversionSettings::Passes::Fewest && writer.canRewriteStart()) {
        reader.rewind(InputView::Unpositioned::ReadOnce);
        if (reader.readOnce() ||
            Ac3WavWriter::layoutFor({reader.inputLength(), 0}) == WavLayout::Riff) {
            return convertInOnePass();
        }
    } else if (settings.passes == ConversionSettings::Passes::Fewest) {
        // Nothing of a pipe is read before it is known that it can be.
        reader.rewind(InputView::Unpositioned::ReadOnce);
        if (reader.readOnce()) {
            return Failure::NeitherPositioned;
        }
    }
    return convertInTwoPasses();
}

std::optional<Failure> Conversion::judgeDecidingWalk(const DecidingWalk& chosen, Headers& headers)
{
    // A failed read ends the walk as the end of the file does; the totals
    // would describe part of the stream.
    if (reader.readFailed()) {
        return Failure::ReadFailed;
    }
    observer.walked(reportOf(chosen));
    const StreamStatistics& counted = chosen.statistics;
    if (counted.acceptedFrames() == 0) {
        return Failure::NoFrame;
    }
    headers.totals = {counted.totalValidFrameSize(), counted.sampleCount()};
    headers.layout = Ac3WavWriter::layoutFor(headers.totals);
    return std::nullopt;
}

// RF64's headers are larger than the place taken for them: making room
// moves the data, one copy of it, which only a stream past 32 bits needs.
std::optional<Failure> Conversion::writeHeadersLast(const Headers& headers)
{
    if (headers.layout != WavLayout::Riff &&
        !writer.makeRoomForHeaders(headers.layout, headers.totals.dataSize)) {
        return writeFailed();
    }
    // Going back to the start writes out what the byte stream buffered,
    // which a full disk refuses.
    if (writer.writeHeaders(headers.layout, headers.totals, /*fromStart=*/true) !=
        Ac3WavWriter::headerSize(headers.layout)) {
        return writeFailed();
    }
    return std::nullopt;
}

static_assert(ContainerSignatureSize <= InputView::MinimumBufferSize,
              "the first window holds what the container check reads");

bool Conversion::refusedAsContainer()
{
    // The walk's first window, read here.
    InputView& view = reader.view();
    view.readOn(view.start());
    container = containerOf(view.data(), static_cast<std::size_t>(view.end() - view.start()));
    return container.has_value();
}

std::optional<Failure>
Conversion::finishOutput(const std::optional<platform::FileState>& inputBefore)
{
    // An input written to since the pass began may have given the copy other
    // bytes than the headers describe, even at the same length.
    if (!reader.readOnce() && (!inputBefore || reader.state() != inputBefore)) {
        return Failure::ReadFailed;
    }
    if (!writer.close()) {
        return writer.refusedAtClose() ? refusal() : writeFailed();
    }
    return std::nullopt;
}

template <typename Accepted, typename WindowDone>
bool Conversion::decide(StreamDecision& decision, Accepted&& accepted, WindowDone&& windowDone)
{
    InputView& view = reader.view();
    LeadInSearch leadIn;
    for (;;) {
        decision.walkWindow(accepted);
        container = leadIn.scan(view, decision.first().walk);
        if (container) {
            return false;
        }
        if (!windowDone() || view.last()) {
            return true;
        }
        view.readOn(std::min(decision.resumeFrom(), leadIn.resumeFrom(view)));
    }
}

std::optional<Failure> Conversion::convertInOnePass()
{
    const std::optional<platform::FileState> inputBefore = reader.state();
    if (refusedAsContainer()) {
        observer.reading(); // as in two passes
        return Failure::Container;
    }
    // The place of RIFF's headers is taken at once; they are written when
    // the totals are known. The observer hears of the walk when the pass
    // ends, as in two passes.
    CopyResult copied = writer.writeHeaders(WavLayout::Riff, {0, 0}, /*fromStart=*/false) ==
                                Ac3WavWriter::headerSize(WavLayout::Riff)
                            ? CopyResult::Copied
                            : CopyResult::WriteFailed;
    const platform::SystemError headerError = writer.error();
    // The first stream's frames are written as the walk accepts them; a
    // write that failed leaves the rest unwritten, but the walk goes on to
    // the end for its report. Read once, an input that holds another stream
    // too keeps its bytes aside from that stream's first frame on, should
    // that stream be the one kept.
    InputView& view = reader.view();
    RangeCopier copier(view, writer.output());
    StreamDecision decision(view);
    KeptAside keptAside;
    const bool decided = decide(
        decision,
        [&](const WalkedFrame& frame) {
            if (copied == CopyResult::Copied) {
                copied = copier.append(frame.start, frame.span);
            }
        },
        [&] {
            if (reader.readOnce() && decision.manyStreams()) {
                keptAside.keep(view, decision.secondStart());
            }
            if (copied == CopyResult::Copied && !view.last()) {
                copied = copier.writeOut();
            }
            return true;
        });
    observer.reading();
    if (!decided) {
        return Failure::Container;
    }
    const DecidingWalk& chosen = decision.chosen();
    Headers headers;
    if (const std::optional<Failure> failure = judgeDecidingWalk(chosen, headers)) {
        return failure;
    }
    observer.writing();
    if (&chosen != &decision.first()) {
        // The first stream's frames give way to the one kept.
        if (reader.readOnce() && !keptAside.finish()) {
            return because(Failure::WriteFailed, keptAside.error());
        }
        if (!writer.restartAt(Ac3WavWriter::headerSize(WavLayout::Riff))) {
            return writeFailed();
        }
        copied = reader.readOnce() ? copyFrames(keptAside.view(), chosen, decision.secondStart())
                                   : copyFrames(view, chosen, 0);
        if (const std::optional<Failure> failure = copyFailure(copied, copyError)) {
            return failure;
        }
    } else {
        if (copied == CopyResult::Copied) {
            copied = copier.writeOut();
        }
        if (const std::optional<Failure> failure =
                copyFailure(copied, headerError ? headerError : copier.writeError())) {
            return failure;
        }
    }
    describeStream(chosen.walk.reference(), chosen.statistics, writer);
    if (const std::optional<Failure> failure = writeHeadersLast(headers)) {
        return failure;
    }
    return finishOutput(inputBefore);
}

std::optional<Failure> Conversion::convertInTwoPasses()
{
    observer.reading();
    const std::optional<platform::FileState> inputBefore = reader.state();
    reader.rewind();
    if (refusedAsContainer()) {
        return Failure::Container;
    }
    StreamDecision decision(reader.view());
    if (!decide(
            decision, [](const WalkedFrame&) {}, [] { return true; })) {
        return Failure::Container;
    }
    const DecidingWalk& chosen = decision.chosen();
    Headers headers;
    if (const std::optional<Failure> failure = judgeDecidingWalk(chosen, headers)) {
        return failure;
    }
    observer.writing();
    describeStream(chosen.walk.reference(), chosen.statistics, writer);
    if (writer.writeHeaders(headers.layout, headers.totals, /*fromStart=*/false) !=
        Ac3WavWriter::headerSize(headers.layout)) {
        return writeFailed();
    }
    const bool clean = &chosen == &decision.first() &&
                       chosen.statistics.totalValidFrameSize() == reader.inputLength();
    const CopyResult copied = settings.copyWholeFile && clean
                                  ? copyWholeInput(chosen.statistics.totalValidFrameSize())
                                  : copyFrames(reader.view(), chosen, 0);
    if (const std::optional<Failure> failure = copyFailure(copied, copyError)) {
        return failure;
    }
    return finishOutput(inputBefore);
}

// A clean input is all one piece, copied window by window without a walk.
CopyResult Conversion::copyWholeInput(std::uint64_t expected)
{
    InputView& view = reader.view();
    view.reset();
    RangeCopier copier(view, writer.output());
    std::uint64_t copied = 0;
    CopyResult result = CopyResult::Copied;
    do {
        view.readOn(view.end());
        copied += view.end() - view.start();
        copier.append(view.start(), view.end() - view.start());
        result = copier.writeOut();
    } while (result == CopyResult::Copied && !view.last());
    copyError = copier.writeError();
    // An input that ends elsewhere than the deciding walk found: it changed,
    // or could not be read as far.
    if (result == CopyResult::Copied && (copied != expected || view.failed())) {
        result = CopyResult::ReadFailed;
    }
    return result;
}

// The chosen stream's frames once more, from view, whose first byte is the
// input's byte at origin: the frames of each window written before it moves
// on, frames that follow one another as one piece.
CopyResult Conversion::copyFrames(InputView& view, const DecidingWalk& chosen, std::uint64_t origin)
{
    const std::uint64_t from = chosen.start - origin;
    view.reset(InputView::Unpositioned::Refused, from);
    // Where the deciding walk accepted every frame of the stream's kind and
    // rate, none need be looked inside again.
    StreamWalk walk(view, from, chosen.walk.referenceStart() - origin, chosen.walk.reference(),
                    chosen.walk.hidingFrames() > 0);
    RangeCopier copier(view, writer.output());
    CopyResult result = CopyResult::Copied;
    std::uint64_t copied = 0;
    repeatWalk(
        view, walk,
        [&](const WalkedFrame& frame) {
            result = copier.append(frame.start, frame.span);
            copied += frame.span;
            return result == CopyResult::Copied;
        },
        [&] {
            result = copier.writeOut();
            return result == CopyResult::Copied;
        });
    if (result == CopyResult::Copied) {
        result = copier.writeOut();
    }
    copyError = copier.writeError();
    // A walk that found other frames than the deciding one: the input
    // changed, or could not be read as far.
    if (result == CopyResult::Copied &&
        (copied != chosen.statistics.totalValidFrameSize() || view.failed())) {
        result = CopyResult::ReadFailed;
    }
    return result;
}

// Runs step, turning a failure of the input's byte stream (it could not be
// opened, positioned or asked where it is, thrown as its own words) into
// the result it stands for: the one place where such a message becomes a
// Failure.
template <typename Step> ConversionResult inputStreamFailures(Step&& step)
{
    ConversionResult failed;
    failed.failure = Failure::InputStream;
    try {
        return step();
    } catch (const StreamFailure& stream) {
        failed.message = stream;
        failed.reason = stream.error;
    } catch (const std::string& message) {
        failed.message = message;
    }
    return failed;
}

} // namespace

ConversionResult convert(Ac3Reader& reader, const std::string& outputName,
                         const ConversionSettings& settings, ConversionObserver& observer)
{
    Conversion conversion(reader, outputName, settings, observer);
    ConversionResult result = inputStreamFailures([&] {
        ConversionResult ran;
        ran.failure = conversion.run();
        ran.container = conversion.refusedContainer();
        if (ran.failure) {
            ran.reason = conversion.reason();
        }
        return ran;
    });
    // A failed conversion leaves the output name as it was.
    if (result.failure && !conversion.discardOutput()) {
        result.temporaryLeft = conversion.temporaryName();
    }
    return result;
}

ConversionResult convert(const std::string& inputName, const std::string& outputName,
                         const ConversionSettings& settings, ConversionObserver& observer)
{
    std::optional<Ac3Reader> reader;
    const ConversionResult opened = inputStreamFailures([&] {
        reader.emplace(inputName, StdioFile::ModeRead);
        return ConversionResult{};
    });
    return reader ? convert(*reader, outputName, settings, observer) : opened;
}

} // namespace sorvex
