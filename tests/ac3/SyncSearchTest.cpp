#include "ac3/SyncSearch.h"

#include "ac3/Ac3FrameHeader.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sorvex {
namespace {

using test::Bytes;

// The places of the sync words that start before end, found the plain way.
std::vector<std::ptrdiff_t> syncWords(const Bytes& bytes, std::size_t end)
{
    std::vector<std::ptrdiff_t> places;
    for (std::size_t i = 0; i < end; ++i) {
        if (bytes[i] == 0x0B && bytes[i + 1] == 0x77) {
            places.push_back(static_cast<std::ptrdiff_t>(i));
        }
    }
    return places;
}

// Unscreened, every sync word counts, once and in order, wherever it falls
// among the places compared at once, as many as the processor can or
// sixteen, and whatever the bytes around it; the search reads nothing past
// its limit (the sanitizers see to that: each buffer is exactly as long as
// the limit).
TEST(SyncSearch, FindsEverySyncWordInOrder)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes dense(300, 0x0B);
    dense[257] = 0x77;
    Bytes pairs;
    for (int i = 0; i < 100; ++i) {
        pairs.insert(pairs.end(), {0x0B, 0x0B, 0x77});
    }
    Bytes everyFive;
    for (int i = 0; i < 60; ++i) {
        everyFive.insert(everyFive.end(), {0x0B, 0x77, 0x00, 0x00, 0x65});
    }
    const Case cases[] = {
        {"none", test::junk(1000)},
        {"0B bytes only", Bytes(1000, 0x0B)},
        {"several among the same sixteen places", everyFive},
        {"0B bytes, then a sync word far on", dense},
        {"sync words close together", pairs},
        {"one at the very end", test::concat({test::junk(40), {0x0B, 0x77}})},
        {"one in the last places, compared one at a time",
         test::concat({test::junk(30), {0x0B, 0x77}, test::junk(5)})},
        {"one across two sets of places",
         test::concat({test::junk(31), {0x0B, 0x77}, test::junk(40)})},
        {"one across two steps", test::concat({test::junk(63), {0x0B, 0x77}, test::junk(70)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t from = 0; from + 2 <= c.bytes.size(); from += 5) {
            SCOPED_TRACE(from);
            const std::size_t end = c.bytes.size() - 1;
            const Bytes tail(c.bytes.begin() + static_cast<std::ptrdiff_t>(from), c.bytes.end());
            const std::uint8_t* tailEnd = tail.data() + (end - from);
            for (const auto lanes : {SyncSearch::Lanes::Widest, SyncSearch::Lanes::Sixteen}) {
                SyncSearch search(tail.data(), tailEnd, tail.data() + tail.size(),
                                  /*screened=*/false, lanes);
                std::vector<std::ptrdiff_t> found;
                for (const std::uint8_t* at = search.next(); at != tailEnd; at = search.next()) {
                    found.push_back(at - tail.data());
                }
                EXPECT_EQ(syncWords(tail, end - from), found);
                EXPECT_EQ(tailEnd, search.next()); // and stays at the end
            }
        }
    }
}

// Screened, a sync word whose header parses is never passed over, among the
// places compared at once or one at a time near the end, whatever its
// stream type, frame size, rate and bit stream id bytes.
TEST(SyncSearch, TheScreenIsNeverStricterThanTheHeader)
{
    int valid = 0;
    for (const std::uint8_t byte2 : {0x00, 0x07, 0x3F, 0x40, 0x80, 0xBF, 0xC0, 0xFF}) {
        for (const std::uint8_t byte3 : {0x00, 0x01, 0x02, 0xFF}) {
            for (unsigned byte4 = 0; byte4 < 256; ++byte4) {
                for (unsigned byte5 = 0; byte5 < 256; ++byte5) {
                    const Bytes header = {0x0B,
                                          0x77,
                                          byte2,
                                          byte3,
                                          static_cast<std::uint8_t>(byte4),
                                          static_cast<std::uint8_t>(byte5),
                                          0x40};
                    Ac3FrameHeader parsed;
                    if (!parsed.parse(header.data(), 7)) {
                        continue;
                    }
                    ++valid;
                    for (const std::size_t at : {0, 9, 16, 31, 40, 63, 70}) {
                        Bytes bytes(100, 0);
                        std::copy(header.begin(), header.end(),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at));
                        const std::uint8_t* found =
                            SyncSearch(bytes.data(), bytes.data() + 80, bytes.data() + bytes.size(),
                                       /*screened=*/true)
                                .next();
                        ASSERT_EQ(static_cast<std::ptrdiff_t>(at), found - bytes.data())
                            << "bytes 2 to 5: " << int{byte2} << " " << int{byte3} << " " << byte4
                            << " " << byte5;
                    }
                }
            }
        }
    }
    EXPECT_GT(valid, 100000);
}

// What the screen is for: sync words whose headers cannot be valid, two in
// every six bytes, are passed over without a header judged in full.
TEST(SyncSearch, TheScreenPassesOverHeadersThatCannotBeValid)
{
    Bytes failing;
    for (int i = 0; i < 200; ++i) {
        failing.insert(failing.end(), {0x0B, 0x77, 0x0B, 0x77, 0xFF, 0xFF});
    }
    const Bytes bytes = test::concat({failing, test::ac3Frame(test::k48k384)});
    const std::uint8_t* end = bytes.data() + failing.size() + 10;
    const std::uint8_t* limit = bytes.data() + bytes.size();
    for (const auto lanes : {SyncSearch::Lanes::Widest, SyncSearch::Lanes::Sixteen}) {
        EXPECT_EQ(bytes.data(),
                  SyncSearch(bytes.data(), end, limit, /*screened=*/false, lanes).next());
        EXPECT_EQ(bytes.data() + failing.size(),
                  SyncSearch(bytes.data(), end, limit, /*screened=*/true, lanes).next());
    }
}

} // namespace
} // namespace sorvex
