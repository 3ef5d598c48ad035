// The page checksums' hash gives XXH3's value whichever instructions compute
// it, so that a collection written on one processor reads on another.
#include "platform/collection/PageHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Orvanta {
namespace {

// The same bytes each run: a linear congruential sequence.
std::vector<unsigned char> bytes(size_t count)
{
    std::vector<unsigned char> b(count);
    uint32_t x = 12345;
    for (unsigned char& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<unsigned char>(x >> 24);
    }
    return b;
}

TEST(PageHashTest, GivesXxh3sValuesAsStoredInFiles)
{
    // Values of libxxhash's XXH3_64bits_withSeed: a page of 64 KB less the
    // reserved bytes, one of 4 KB, and the empty input.
    const std::vector<unsigned char> b = bytes(65528);
    struct Case {
        size_t size;
        uint64_t seed;
        uint64_t expected;
    };
    for (const Case& c : {Case{65528, 1, 0x91097d4f30073771}, Case{4088, 7, 0x71a7320abf134ced},
                          Case{0, 0, 0x2d06800538d394c2}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(PageHash::of(b.data(), c.size, c.seed), c.expected);
        EXPECT_EQ(PageHash::withSse2(b.data(), c.size, c.seed), c.expected);
        if (PageHash::avx2Available())
            EXPECT_EQ(PageHash::withAvx2(b.data(), c.size, c.seed), c.expected);
    }
}

TEST(PageHashTest, Avx2AgreesWithSse2AtEverySizeAndAlignment)
{
    if (!PageHash::avx2Available())
        GTEST_SKIP() << "this processor has no AVX2";
    const std::vector<unsigned char> b = bytes(65536 + 64);
    // Sizes around XXH3's own boundaries (16, 128, 240 bytes, its stripes
    // and blocks), the page sizes SQLite allows less the reserved bytes, and
    // starts that are not aligned.
    std::vector<size_t> sizes = {0, 1, 3, 4, 8, 9, 16, 17, 128, 129, 240, 241, 255, 256, 1023, 1024, 1025};
    for (size_t page = 512; page <= 65536; page *= 2)
        sizes.push_back(page - 8);
    for (const size_t size : sizes) {
        for (const size_t start : {0, 1, 7, 32}) {
            for (const uint64_t seed : {uint64_t(0), uint64_t(1), uint64_t(65535), ~uint64_t(0)}) {
                SCOPED_TRACE(testing::Message() << size << " bytes at " << start << ", seed " << seed);
                ASSERT_EQ(PageHash::withAvx2(b.data() + start, size, seed),
                          PageHash::withSse2(b.data() + start, size, seed));
            }
        }
    }
}

} // namespace
} // namespace Orvanta
