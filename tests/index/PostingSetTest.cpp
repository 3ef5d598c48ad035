// A posting set's stored form: whichever of the portable format and the
// list of gaps is smaller, read back as the same set, and nothing read from
// bytes that are not a stored set.
#include "platform/index/PostingSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

using Orvanta::PostingSet;

namespace {

PostingSet setOf(const std::vector<uint32_t>& values)
{
    PostingSet set;
    set.addMany(values.data(), values.size());
    return set;
}

std::vector<uint32_t> spread(uint32_t first, uint32_t count, uint32_t step)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(first + i * step);
    return out;
}

} // namespace

TEST(PostingSetStoredForm, EverySetReadsBackAsWrittenInTheBytesItClaims)
{
    std::mt19937 random(7);
    std::vector<uint32_t> scattered;
    for (int i = 0; i < 3000; ++i)
        scattered.push_back(random() % 65536);
    struct Case {
        const char* what;
        std::vector<uint32_t> values;
        bool optimized;
    };
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"one document", {7}, false},
        {"the first rowid", {0}, false},
        {"the last rowid", {UINT32_MAX}, false},
        {"both ends", {0, UINT32_MAX}, false},
        {"neighbours", {41, 42, 43}, false},
        {"gaps of every length", {1, 130, 16514, 2113666, 270549122, 4000000000u}, false},
        {"runs of rowids apart", {5, 70000, 140000, 1000000}, false},
        {"scattered in a run", scattered, false},
        {"a dense run", spread(65536, 10000, 1), false},
        {"a dense run, compacted", spread(65536, 10000, 1), true},
        {"every third", spread(0, 20000, 3), false},
        {"sparse, near the array's limit", spread(0, 4096, 16), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostingSet set = setOf(c.values);
        if (c.optimized)
            set.optimize();
        const std::string bytes = set.serialize();
        EXPECT_EQ(bytes.size(), set.serializedBytes());
        const std::optional<PostingSet> read = PostingSet::deserialize(bytes);
        ASSERT_TRUE(read.has_value());
        std::vector<uint32_t> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(read->values(), sorted);
        EXPECT_EQ(read->serialize(), bytes);
    }
}

TEST(PostingSetStoredForm, SmallSetsTakeAFewBytes)
{
    // Real text has a great many pairs in one to three documents: their
    // sets are most of the index's rows.
    const struct {
        std::vector<uint32_t> values;
        size_t most;
    } cases[] = {
        {{}, 1},
        {{9}, 2},
        {{14811}, 3},
        {{65535 + 14811}, 4},
        {{100, 2000, 14000}, 6},
        {spread(3, 200, 50), 1 + 200},
        {spread(3, 2000, 30), 1 + 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.size());
        EXPECT_LE(setOf(c.values).serialize().size(), c.most);
    }
}

TEST(PostingSetStoredForm, BytesThatAreNotAStoredSetAreRefused)
{
    PostingSet big = setOf(spread(0, 20000, 1));
    big.optimize();
    const std::string portable = big.serialize();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a number cut short", std::string("\x01\x05\x80", 3)},
        {"a number longer than it needs", std::string("\x01\x85\x00", 3)},
        {"a number of six bytes", std::string("\x01\x80\x80\x80\x80\x80\x01", 7)},
        {"a number beyond 32 bits", std::string("\x01\x80\x80\x80\x80\x10", 6)},
        {"a member after the last rowid", std::string("\x01\xff\xff\xff\xff\x0f\x00", 7)},
        {"a gap past the last rowid", std::string("\x01\x05\xfb\xff\xff\xff\x0f", 7)},
        {"neither form", std::string("\x02\x05", 2)},
        {"nothing", std::string()},
        {"a portable set cut short", portable.substr(0, portable.size() - 1)},
        {"a portable set with bytes after it", portable + '\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(PostingSet::deserialize(c.bytes).has_value());
    }
    // The largest well-formed neighbours of those are read.
    EXPECT_EQ(PostingSet::deserialize(std::string("\x01\xff\xff\xff\xff\x0f", 6))->values(),
              std::vector<uint32_t>{UINT32_MAX});
    EXPECT_EQ(PostingSet::deserialize(std::string("\x01\x05\xf9\xff\xff\xff\x0f", 7))->values(),
              (std::vector<uint32_t>{5, UINT32_MAX}));
}
