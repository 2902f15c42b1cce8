/*
 * Writes small frame files to a temporary directory and checks that the probe reports a tag only
 * when it lies wholly inside the declared frame size.
 */
#include "ac3/VbrHeaderProbe.h"

#include "io/StdioFile.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sorvex {
namespace {

TEST(VbrHeaderProbe, RecognisesTagsAtByte32)
{
    struct Case {
        const char* tag;
        std::uint16_t frameSize;
        bool found;
        bool isInfoTag;
    };
    const Case cases[] = {
        {"Xing", 128, true, false},  {"Info", 128, true, true},
        {"None", 128, false, false}, {"Info", 36, true, true}, // the frame ends where the tag does
        {"Info", 35, false, false},                            // the frame ends inside the tag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tag << " in " << c.frameSize);
        test::TempDir dir;
        // The file stays 128 bytes in every case, so at frameSize 35 it is the declared size, not
        // a short file, that rules out the tag's last byte, at offset 35.
        test::Bytes bytes(128, 0);
        std::memcpy(&bytes[32], c.tag, 4);
        test::writeFile(dir.file("frame"), bytes);
        StdioFile file(dir.file("frame"), StdioFile::ModeRead);
        VbrHeaderProbe probe;
        probe.header.frameSize = c.frameSize;
        EXPECT_EQ(c.found, probe.probe(file));
        // Checked on misses too: a cut-off "Info" must leave the flag false.
        EXPECT_EQ(c.isInfoTag, probe.isInfoTag);
    }
}

TEST(VbrHeaderProbe, ShortReadFindsNothing)
{
    test::TempDir dir;
    test::writeFile(dir.file("frame"), test::Bytes(64, 0));
    StdioFile file(dir.file("frame"), StdioFile::ModeRead);
    VbrHeaderProbe probe;
    // Declares 64 bytes more than the file holds.
    probe.header.frameSize = 128;
    EXPECT_FALSE(probe.probe(file));
}

} // namespace
} // namespace sorvex
