#include "platform/index/FrequentPairs.h"

#include "platform/index/ContentIndex.h"
#include "platform/index/GramSetBuilder.h"
#include "platform/index/IndexStorage.h"
#include "platform/index/PackedSets.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <optional>

namespace Orvanta {

using namespace IndexStorage;

FrequentPairs FrequentPairs::read(sqlite3* db, uint32_t floor)
{
    FrequentPairs out;
    // Keys are gram << 16 | run: one pair's sets lie together, in ascending
    // runs; the pairs come after every character (bigram() is at least
    // 1 << 21 where a character is below it), those starting in the BMP first.
    // Rare pairs' sets wait in their gathered table (PackedSets.h).
    Statement st = prepare(db, PackedSets::GatheredPairsInOrder);
    sqlite3_bind_int64(st.get(), 1, sqlite3_int64(ContentIndex::storedKey(ContentIndex::bigram(0, 0), 0)));
    sqlite3_bind_int64(st.get(), 2, sqlite3_int64(ContentIndex::storedKey(ContentIndex::bigram(0x10000, 0), 0)));
    uint64_t current = UINT64_MAX;
    uint64_t documents = 0;
    const auto settle = [&] {
        if (current == UINT64_MAX || documents < floor)
            return;
        out.add(char32_t((current >> 21) - 1), char32_t(current & 0x1FFFFF));
    };
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const auto gram = std::bit_cast<uint64_t>(sqlite3_column_int64(st.get(), 0)) >> GramSetBuilder::RunBits;
        if (gram != current) {
            settle();
            current = gram;
            documents = 0;
        }
        if (documents >= floor)
            continue; // frequent already: no need to read the rest of its sets
        const std::optional<PostingSet> set =
            PostingSet::deserialize(checkedPayload(sqlite3_column_blob(st.get(), 1), sqlite3_column_bytes(st.get(), 1)));
        if (!set)
            throw sqliteError(db, SQLITE_CORRUPT, "a pair's set being written");
        documents += set->size();
    }
    if (rc != SQLITE_DONE)
        throw sqliteError(db, rc, "reading the pairs' sets");
    settle();
    return out;
}

void FrequentPairs::add(char32_t a, char32_t b)
{
    if ((a | b) < 0x10000)
        m_keys.add((uint64_t(a) << 16) | b);
}

} // namespace Orvanta
