#include "platform/index/TripleSets.h"

#include "platform/index/ContentIndex.h"
#include "platform/index/GramSetBuilder.h"
#include "platform/index/IndexStorage.h"
#include "platform/index/RelativeSets.h"

#include <sqlite3.h>

#include <bit>
#include <optional>
#include <string>

namespace Orvanta::TripleSets {

using namespace IndexStorage;

namespace {

constexpr int RunBits = GramSetBuilder::RunBits;

} // namespace

void createGatheredTable(sqlite3* db)
{
    drop(db);
    exec(db, "CREATE TABLE temp.orvanta_index_triples_gathered(key INTEGER PRIMARY KEY, sets BLOB NOT NULL)");
}

void dropGathered(sqlite3* db)
{
    exec(db, "DROP TABLE IF EXISTS temp.orvanta_index_triples_gathered");
}

void drop(sqlite3* db)
{
    dropGathered(db);
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_triples");
}

FrequentTriples encode(sqlite3* db, uint32_t floor)
{
    FrequentTriples frequent;
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_triples");
    exec(db, "CREATE TABLE main.orvanta_index_triples(key INTEGER PRIMARY KEY, sets BLOB NOT NULL)");
    Statement gathered = prepare(db, "SELECT key, sets FROM temp.orvanta_index_triples_gathered ORDER BY key");
    Statement lookup = prepare(db, "SELECT sets FROM main.orvanta_index_grams WHERE key = ?1");
    Statement insert = prepare(db, "INSERT INTO main.orvanta_index_triples(key, sets) VALUES (?1, ?2)");
    RelativeSets::RunSetCache pairs(db, lookup, "a pair's set being written");
    // One triple's runs come together, in ascending order: its documents
    // are counted over them all.
    uint64_t current = UINT64_MAX;
    uint64_t documents = 0;
    const auto settle = [&] {
        if (current != UINT64_MAX && documents >= floor)
            frequent.add(char32_t(current >> 32), char32_t((current >> 16) & 0xFFFF), char32_t(current & 0xFFFF));
    };
    int rc;
    while ((rc = sqlite3_step(gathered.get())) == SQLITE_ROW) {
        const auto key = std::bit_cast<uint64_t>(sqlite3_column_int64(gathered.get(), 0));
        std::optional<PostingSet> triple = PostingSet::deserialize(
            checkedPayload(sqlite3_column_blob(gathered.get(), 1), sqlite3_column_bytes(gathered.get(), 1)));
        if (!triple)
            throw sqliteError(db, SQLITE_CORRUPT, "a gathered triple's set");
        const auto run = uint32_t(key & ((1u << RunBits) - 1));
        const uint64_t chars = key >> RunBits;
        if (chars != current) {
            settle();
            current = chars;
            documents = 0;
        }
        documents += triple->size();
        const auto a = char32_t(chars >> 32), b = char32_t((chars >> 16) & 0xFFFF), c = char32_t(chars & 0xFFFF);
        const auto left = pairs.get(ContentIndex::storedKey(ContentIndex::bigram(a, b), run));
        PostingSet both =
            PostingSet::intersection(*left, *pairs.get(ContentIndex::storedKey(ContentIndex::bigram(b, c), run)));
        const std::string blob = withChecksum(RelativeSets::encode(std::move(*triple), std::move(both)));
        sqlite3_bind_int64(insert.get(), 1, std::bit_cast<sqlite3_int64>(key));
        sqlite3_bind_blob(insert.get(), 2, blob.data(), int(blob.size()), SQLITE_STATIC);
        const int done = sqlite3_step(insert.get());
        sqlite3_reset(insert.get());
        if (done != SQLITE_DONE)
            throw sqliteError(db, done, "posting sets");
    }
    if (rc != SQLITE_DONE)
        throw sqliteError(db, rc, "reading the gathered triples");
    settle();
    return frequent;
}

PostingSet read(sqlite3* db, uint64_t gram, const PostingSet& bothPairs)
{
    Statement st = tryPrepare(db, "SELECT key, sets FROM main.orvanta_index_triples WHERE key BETWEEN ?1 AND ?2");
    if (!st)
        throw ContentIndex::Unusable("search index: the sets of triples cannot be read");
    // A triple's keys may be negative; one triple's keys differ in their low
    // bits only, so they stay one range either way.
    const uint64_t first = ContentIndex::storedKey(gram, 0);
    sqlite3_bind_int64(st.get(), 1, std::bit_cast<sqlite3_int64>(first));
    sqlite3_bind_int64(st.get(), 2, std::bit_cast<sqlite3_int64>(first | ((1u << RunBits) - 1)));
    PostingSet out;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const auto run = uint32_t(std::bit_cast<uint64_t>(sqlite3_column_int64(st.get(), 0)) & ((1u << RunBits) - 1));
        const std::optional<PostingSet> part = RelativeSets::decode(
            checkedPayload(sqlite3_column_blob(st.get(), 1), sqlite3_column_bytes(st.get(), 1)), run, bothPairs);
        if (!part)
            throw ContentIndex::Unusable("search index: a stored set is not well-formed");
        out.unite(*part);
    }
    if (rc != SQLITE_DONE)
        throw ContentIndex::Unusable("search index: reading the posting sets failed");
    return out;
}

} // namespace Orvanta::TripleSets
