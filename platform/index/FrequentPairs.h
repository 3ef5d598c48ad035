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

#include "platform/index/GramKeys.h"

#include <cstddef>
#include <cstdint>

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

    bool empty() const { return m_keys.empty(); }
    size_t size() const { return m_keys.size(); }

    bool contains(char32_t a, char32_t b) const
    {
        return (a | b) < 0x10000 && m_keys.contains((uint64_t(a) << 16) | b);
    }

private:
    GramKeys m_keys;
};

} // namespace Orvanta
