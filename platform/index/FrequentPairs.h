// The pairs of characters whose triples get sets of their own: pairs of the
// BMP in at least the index's triple floor of documents (ContentIndex.h).
//
// A build learns them from the pairs' stored sets once the characters and
// pairs are gathered, and only then gathers triples, those whose two pairs
// are both here. Real text has far more rare triples than any other gram
// (1.7 million in the 14,812 documents of tcm-sample, most in one to three
// documents, where 40,001 triples have two frequent pairs): gathered all
// along, they were most of a first open's work, only to be dropped when the
// sets were encoded.
//
// Usage:
//
//   const FrequentPairs pairs = FrequentPairs::read(db, floor);
//   if (!pairs.empty()) gather the triples whose pairs.contains(a, b) and
//                       pairs.contains(b, c)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct sqlite3;

namespace Orvanta {

class FrequentPairs {
public:
    // The pairs of main.orvanta_index_grams in at least `floor` documents,
    // all runs together (0 or 1: every pair). Throws Orvanta::Error when
    // SQLite fails or a stored set does not read.
    static FrequentPairs read(sqlite3* db, uint32_t floor);

    // Adds a pair of the BMP (others have no triples: passed over).
    void add(char32_t a, char32_t b);

    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }

    bool contains(char32_t a, char32_t b) const
    {
        if ((a | b) >= 0x10000 || m_count == 0)
            return false;
        const uint64_t key = (uint64_t(a) << 16) | b;
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            if (m_slots[i] == key)
                return true;
            if (m_slots[i] == Empty)
                return false;
        }
    }

private:
    static constexpr uint64_t Empty = UINT64_MAX;
    size_t slotOf(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); }

    std::vector<uint64_t> m_slots; // open addressing, at most half full
    size_t m_mask = 0;
    int m_shift = 64;
    size_t m_count = 0;
};

} // namespace Orvanta
