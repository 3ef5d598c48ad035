#include "platform/index/TripleSets.h"

#include "platform/index/ContentIndex.h"
#include "platform/index/GramSetBuilder.h"
#include "platform/index/IndexStorage.h"
#include "platform/index/PackedSets.h"
#include "platform/index/ParallelWork.h"
#include "platform/index/RelativeSets.h"

#include <sqlite3.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace Orvanta::TripleSets {

using namespace IndexStorage;

namespace {

constexpr int RunBits = GramSetBuilder::RunBits;
// Gathered rows encoded at once: enough to keep every thread busy, few
// enough that their copies stay small.
constexpr size_t RowsPerBatch = 4096;
constexpr size_t BytesPerBatch = size_t(16) << 20;
// A triple's set of a run in fewer bytes is packed with its neighbours
// (PackedSets.h): most are a few bytes, where a row of their own cost the
// b-tree about 20 more.
constexpr size_t PackedBytes = 256;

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

FrequentTriples encode(sqlite3* db, uint32_t floor, int threads)
{
    FrequentTriples frequent;
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_triples");
    exec(db, "CREATE TABLE main.orvanta_index_triples(key INTEGER PRIMARY KEY, sets BLOB NOT NULL)");
    Statement gathered = prepare(db, "SELECT key, sets FROM temp.orvanta_index_triples_gathered ORDER BY key");
    // A pair's set of a run may still wait among the rare ones (PackedSets.h).
    Statement lookup = prepare(db, PackedSets::GatheredSetOfKey);
    Statement insert = prepare(db, "INSERT INTO main.orvanta_index_triples(key, sets) VALUES (?1, ?2)");
    // Rows come in key order: the small ones go straight into blocks.
    PackedSets::BlockWriter blocks(db, PackedSets::Keys::Triples);
    RelativeSets::RunSetCache pairs(db, lookup, "a pair's set being written");
    // One triple's runs come together, in ascending order: its documents
    // are counted over them all.
    uint64_t current = UINT64_MAX;
    uint64_t documents = 0;
    const auto settle = [&] {
        if (current != UINT64_MAX && documents >= floor) {
            const auto [a, b, c] = ContentIndex::charactersOfTrigram(current);
            frequent.add(a, b, c);
        }
    };
    // A batch of gathered rows is copied out, encoded on every thread (the
    // pairs' sets read through the cache, which every thread shares), then
    // stored in the order it was read.
    struct Row {
        uint64_t key;
        std::string gathered; // then the stored blob
        uint64_t documents = 0;
    };
    std::vector<Row> batch;
    const auto encodeRow = [&](Row& row) {
        std::optional<PostingSet> triple = PostingSet::deserialize(checkedPayload(row.gathered.data(), int(row.gathered.size())));
        if (!triple)
            throw malformedError("a gathered triple's set");
        row.documents = triple->size();
        const auto run = uint32_t(row.key & ((1u << RunBits) - 1));
        const auto [a, b, c] = ContentIndex::charactersOfTrigram(row.key >> RunBits);
        const auto left = pairs.get(ContentIndex::storedKey(ContentIndex::bigram(a, b), run));
        PostingSet both =
            PostingSet::intersection(*left, *pairs.get(ContentIndex::storedKey(ContentIndex::bigram(b, c), run)));
        row.gathered = RelativeSets::encode(std::move(*triple), std::move(both));
    };
    const auto store = [&] {
        ParallelWork::forEach(threads, batch.size(), [&](size_t i) { encodeRow(batch[i]); });
        for (const Row& row : batch) {
            const uint64_t chars = row.key >> RunBits;
            if (chars != current) {
                settle();
                current = chars;
                documents = 0;
            }
            documents += row.documents;
            if (row.gathered.size() < PackedBytes) {
                blocks.add(row.key, row.gathered);
                continue;
            }
            const std::string blob = withChecksum(row.gathered);
            sqlite3_bind_int64(insert.get(), 1, std::bit_cast<sqlite3_int64>(row.key));
            sqlite3_bind_blob(insert.get(), 2, blob.data(), int(blob.size()), SQLITE_STATIC);
            const int done = sqlite3_step(insert.get());
            sqlite3_reset(insert.get());
            if (done != SQLITE_DONE)
                throw sqliteError(db, done, "posting sets");
        }
        batch.clear();
    };
    size_t batchBytes = 0;
    int rc;
    while ((rc = sqlite3_step(gathered.get())) == SQLITE_ROW) {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(gathered.get(), 1));
        const auto bytes = size_t(sqlite3_column_bytes(gathered.get(), 1));
        batch.push_back({std::bit_cast<uint64_t>(sqlite3_column_int64(gathered.get(), 0)),
                         blob ? std::string(blob, bytes) : std::string()});
        batchBytes += bytes;
        if (batch.size() >= RowsPerBatch || batchBytes >= BytesPerBatch) {
            store();
            batchBytes = 0;
        }
    }
    if (rc != SQLITE_DONE)
        throw sqliteError(db, rc, "reading the gathered triples");
    store();
    blocks.finish();
    settle();
    return frequent;
}

PostingSet read(Sqlite::StatementCache& statements, uint64_t gram, const PostingSet& bothPairs)
{
    const Sqlite::StatementCache::Use st =
        statements.use("SELECT key, sets FROM main.orvanta_index_triples WHERE key BETWEEN ?1 AND ?2");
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
    PackedSets::forEachOfTriple(statements, gram, [&](uint32_t run, std::string_view stored) {
        const std::optional<PostingSet> part = RelativeSets::decode(stored, run, bothPairs);
        if (!part)
            throw ContentIndex::Unusable("search index: a stored set is not well-formed");
        out.unite(*part);
    });
    return out;
}

} // namespace Orvanta::TripleSets
