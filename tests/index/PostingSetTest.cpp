// A posting set's stored form: whichever of the portable format, the list
// of gaps and the gaps in bits is smallest, read back as the same set, and
// nothing read from bytes that are not a stored set.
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
        // Members a few dozen apart: their gaps in bits, 6 or 7 a member.
        {spread(3, 200, 50), 4 + 200 * 7 / 8},
        {spread(3, 2000, 30), 4 + 2000 * 6 / 8},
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
    const std::string bits = setOf(spread(3, 2000, 30)).serialize();
    ASSERT_EQ(bits[0], '\x44') << "gaps of 29 in bits, the lowest four as they are";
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
        {"gaps in bits cut short", bits.substr(0, bits.size() - 1)},
        {"gaps in bits with a byte after them", bits + '\0'},
        // k = 0, one gap of 0: a single 0 bit, the rest of its byte 0.
        {"gaps in bits with 1 bits after the last code", std::string("\x40\x01\x05\x02", 4)},
        {"a count beyond the bits", std::string("\x40\x09\x05\x00", 4)},
        {"a count longer than it needs", std::string("\x40\x81\x00\x05\x00", 5)},
        {"gaps in bits with no first member", std::string("\x40\x01", 2)},
        // k = 31 and a high part of 2: a gap of 2^32.
        {"a gap in bits beyond 32 bits", std::string("\x5f\x01\x00\x03\x00\x00\x00\x00", 8)},
        {"a gap in bits past the last rowid", std::string("\x40\x01\xff\xff\xff\xff\x0f\x00", 8)},
        {"more low bits than a gap has", std::string("\x60\x01\x00\x00", 4)},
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
    EXPECT_EQ(PostingSet::deserialize(std::string("\x40\x01\x05\x00", 4))->values(), (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(PostingSet::deserialize(std::string("\x5f\x01\x00\x01\x00\x00\x00\x00", 8))->values(),
              (std::vector<uint32_t>{0, 0x80000001u}));
    EXPECT_EQ(PostingSet::deserialize(std::string("\x40\x01\xfe\xff\xff\xff\x0f\x00", 8))->values(),
              (std::vector<uint32_t>{UINT32_MAX - 1, UINT32_MAX}));
}

namespace {

// A set in the portable format, written by hand so that it can say what
// CRoaring's own writer never would.
struct Container {
    uint16_t key;
    uint32_t count; // as the header claims it
    enum { Array, Bitset, Runs } kind;
    std::vector<uint16_t> values; // array members, bitset members, or run starts and lengths - 1
};

void put16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string containerBytes(const Container& c)
{
    std::string out;
    if (c.kind == Container::Bitset) {
        std::string words(8192, '\0');
        for (uint16_t v : c.values)
            words[v / 8] = char(words[v / 8] | (1 << (v % 8)));
        return words;
    }
    if (c.kind == Container::Runs)
        put16(out, uint32_t(c.values.size() / 2));
    for (uint16_t v : c.values)
        put16(out, v);
    return out;
}

std::string portable(const std::vector<Container>& containers, int offsetShift = 0)
{
    const bool runs = std::any_of(containers.begin(), containers.end(),
                                  [](const Container& c) { return c.kind == Container::Runs; });
    const uint32_t n = uint32_t(containers.size());
    std::string out;
    if (runs) {
        put32(out, 12347 | ((n - 1) << 16));
        std::string flags((n + 7) / 8, '\0');
        for (uint32_t i = 0; i < n; ++i)
            if (containers[i].kind == Container::Runs)
                flags[i / 8] = char(flags[i / 8] | (1 << (i % 8)));
        out += flags;
    } else {
        put32(out, 12346);
        put32(out, n);
    }
    for (const Container& c : containers) {
        put16(out, c.key);
        put16(out, c.count - 1);
    }
    const bool offsets = !runs || n >= 4;
    size_t at = out.size() + (offsets ? 4 * n : 0);
    std::string body;
    for (const Container& c : containers) {
        if (offsets)
            put32(out, uint32_t(at + body.size()) + offsetShift);
        body += containerBytes(c);
    }
    return out + body;
}

std::vector<uint16_t> first(uint32_t count)
{
    std::vector<uint16_t> out;
    for (uint32_t v = 0; v < count; ++v)
        out.push_back(uint16_t(v));
    return out;
}

} // namespace

// CRoaring's reader checks only that each container fits in the bytes. A
// bitset that claims fewer members than it holds would have a copy of its
// members written past their buffer; members out of order answer wrongly.
TEST(PostingSetStoredForm, PortableSetsWithCountsOrOrderThatDoNotHoldAreRefused)
{
    using C = Container;
    const std::vector<uint16_t> all = first(65536);
    const struct {
        const char* what;
        std::string bytes;
        bool sound;
    } cases[] = {
        {"an array", portable({{3, 3, C::Array, {2, 5, 9}}}), true},
        {"a bitset", portable({{0, 5000, C::Bitset, first(5000)}}), true},
        {"runs", portable({{1, 7, C::Runs, {2, 2, 10, 3}}}), true},
        {"a run to the container's end", portable({{1, 6, C::Runs, {65530, 5}}}), true},
        {"four containers with runs, so with offsets",
         portable({{0, 1, C::Array, {4}}, {1, 2, C::Runs, {0, 1}}, {2, 1, C::Array, {4}}, {9, 1, C::Array, {1}}}), true},
        {"a bitset holding every value but claiming 5,000", portable({{0, 5000, C::Bitset, all}}), false},
        {"a bitset holding one more than it claims", portable({{0, 5000, C::Bitset, first(5001)}}), false},
        {"a bitset holding fewer than an array would", portable({{0, 5000, C::Bitset, first(100)}}), false},
        {"an array out of order", portable({{0, 3, C::Array, {2, 9, 5}}}), false},
        {"an array member twice", portable({{0, 3, C::Array, {2, 5, 5}}}), false},
        {"containers out of order", portable({{2, 1, C::Array, {1}}, {1, 1, C::Array, {1}}}), false},
        {"a container twice", portable({{1, 1, C::Array, {1}}, {1, 1, C::Array, {2}}}), false},
        {"a run past the container's end", portable({{1, 10, C::Runs, {65530, 9}}}), false},
        {"runs that overlap", portable({{1, 8, C::Runs, {2, 4, 5, 2}}}), false},
        {"runs out of order", portable({{1, 7, C::Runs, {10, 3, 2, 2}}}), false},
        {"runs that hold more than the header claims", portable({{1, 3, C::Runs, {2, 4}}}), false},
        {"no runs", portable({{1, 1, C::Runs, {}}}), false},
        {"offsets that point elsewhere", portable({{0, 1, C::Array, {4}}, {5, 1, C::Array, {4}}}, 2), false},
        {"an unknown cookie", std::string("\x3c\x30\0\0\0\0\0\0", 8), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<PostingSet> set = PostingSet::deserialize(c.bytes);
        ASSERT_EQ(set.has_value(), c.sound);
        if (set) {
            // A sound set copies out exactly the members it counts, in order.
            const std::vector<uint32_t> members = set->values();
            EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));
            EXPECT_EQ(PostingSet::deserialize(set->serialize())->values(), members);
        }
    }
}

// Gaps in bits where they are small and cheap to read back: not for the
// quick form of the build's gathered tables, nor for a set that fills a
// bitset in its run, which a search intersects faster than it reads gaps.
TEST(PostingSetStoredForm, GapsInBitsOnlyWhereTheyPay)
{
    const struct {
        const char* what;
        std::vector<uint32_t> values;
        PostingSet::Form form;
        bool inBits;
    } cases[] = {
        {"a few dozen apart", spread(3, 2000, 30), PostingSet::Form::Smallest, true},
        {"the same, written quickly", spread(3, 2000, 30), PostingSet::Form::Quick, false},
        {"4,095 members", spread(0, 4095, 16), PostingSet::Form::Smallest, true},
        {"4,096 members", spread(0, 4096, 16), PostingSet::Form::Smallest, false},
        {"one member", {77}, PostingSet::Form::Smallest, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = setOf(c.values).serialize(c.form);
        EXPECT_EQ(bytes[0] >= 0x40 && bytes[0] < 0x60, c.inBits);
        ASSERT_TRUE(PostingSet::deserialize(bytes).has_value());
        EXPECT_EQ(PostingSet::deserialize(bytes)->values(), c.values);
    }
}
