#include "platform/index/QuadSets.h"

#include "platform/index/ContentIndex.h"
#include "platform/index/IndexStorage.h"
#include "platform/index/ParallelWork.h"
#include "platform/index/RelativeSets.h"

#include <sqlite3.h>

#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Orvanta::QuadSets {

using namespace IndexStorage;

void createGatheredTable(sqlite3* db)
{
    drop(db);
    exec(db, "CREATE TABLE temp.orvanta_index_quads_gathered(quad INTEGER NOT NULL, run INTEGER NOT NULL, "
             "sets BLOB NOT NULL, PRIMARY KEY(quad, run)) WITHOUT ROWID");
}

void drop(sqlite3* db)
{
    exec(db, "DROP TABLE IF EXISTS temp.orvanta_index_quads_gathered");
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_quads");
}

namespace {

// Gathered rows encoded at once: enough to keep every thread busy, few
// enough that their copies stay small. A run of four's rows are never split.
constexpr size_t RowsPerBatch = 4096;
constexpr size_t BytesPerBatch = size_t(16) << 20;

// One run of four's gathered sets, all runs of rowids together.
struct Quad {
    uint64_t quad;
    std::vector<std::pair<uint32_t, std::string>> runs; // run, gathered blob (then the stored one)
    std::shared_ptr<const std::vector<uint32_t>> runsOfFirst; // the runs holding its first triple
    bool stored = false;
};

} // namespace

void encode(sqlite3* db, uint32_t floor, int threads)
{
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_quads");
    exec(db, "CREATE TABLE main.orvanta_index_quads(quad INTEGER NOT NULL, run INTEGER NOT NULL, "
             "sets BLOB NOT NULL, PRIMARY KEY(quad, run)) WITHOUT ROWID");
    {
        Statement gathered =
            prepare(db, "SELECT quad, run, sets FROM temp.orvanta_index_quads_gathered ORDER BY quad, run");
        Statement lookup = prepare(db, "SELECT sets FROM temp.orvanta_index_triples_gathered WHERE key = ?1");
        Statement runsOf = prepare(db, "SELECT key FROM temp.orvanta_index_triples_gathered WHERE key BETWEEN ?1 AND ?2");
        Statement insert = prepare(db, "INSERT INTO main.orvanta_index_quads(quad, run, sets) VALUES (?1, ?2, ?3)");
        RelativeSets::RunSetCache triples(db, lookup, "a triple's set being written");

        // The runs of rowids of a first triple, read once for all the runs
        // of four that start with it: the key's middle pair leads
        // (ContentIndex::quadgram), so those come together, and the triples
        // counted for the runs of four around one pair are few, and held in
        // the cache from one to the next.
        uint64_t firstRead = 0; // no triple is 0: its tag is set
        std::shared_ptr<const std::vector<uint32_t>> runsOfFirst;
        const auto readRunsOf = [&](uint64_t first) {
            if (first == firstRead)
                return;
            auto runs = std::make_shared<std::vector<uint32_t>>();
            sqlite3_stmt* st = runsOf.get();
            sqlite3_reset(st);
            sqlite3_bind_int64(st, 1, std::bit_cast<sqlite3_int64>(ContentIndex::storedKey(first, 0)));
            sqlite3_bind_int64(st, 2, std::bit_cast<sqlite3_int64>(ContentIndex::storedKey(first, 0xFFFF)));
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                runs->push_back(uint32_t(sqlite3_column_int64(st, 0) & 0xFFFF));
            sqlite3_reset(st);
            if (rc != SQLITE_DONE)
                throw sqliteError(db, rc, "reading the gathered triples");
            firstRead = first;
            runsOfFirst = std::move(runs);
        };

        // Stored when the documents holding both its triples, in every run,
        // reach the floor (fewer are read quickly), each beside those
        // documents. Runs on any thread: the triples' sets come through the
        // cache.
        const auto encodeQuad = [&](Quad& q) {
            const auto [first, second] = ContentIndex::triplesOfQuadgram(q.quad);
            std::vector<PostingSet> sets;
            sets.reserve(q.runs.size());
            uint64_t documents = 0;
            for (const auto& [run, blob] : q.runs) {
                std::optional<PostingSet> set = PostingSet::deserialize(checkedPayload(blob.data(), int(blob.size())));
                if (!set)
                    throw malformedError("a gathered run of four's set");
                documents += set->size();
                sets.push_back(std::move(*set));
            }
            // The documents holding the run of four hold both its triples:
            // where they reach the floor, nothing needs counting.
            if (documents < floor)
                documents = 0;
            for (size_t i = 0; i < q.runsOfFirst->size() && documents < floor; ++i) {
                const uint32_t run = (*q.runsOfFirst)[i];
                const auto firstInRun = triples.get(ContentIndex::storedKey(first, run));
                documents += firstInRun->sizeOfIntersection(*triples.get(ContentIndex::storedKey(second, run)));
            }
            if (documents < floor)
                return;
            for (size_t i = 0; i < q.runs.size(); ++i) {
                const uint32_t run = q.runs[i].first;
                const auto left = triples.get(ContentIndex::storedKey(first, run));
                PostingSet both = PostingSet::intersection(*left, *triples.get(ContentIndex::storedKey(second, run)));
                q.runs[i].second = withChecksum(RelativeSets::encode(std::move(sets[i]), std::move(both)));
            }
            q.stored = true;
        };

        std::vector<Quad> batch;
        size_t batchRows = 0, batchBytes = 0;
        const auto store = [&] {
            for (Quad& q : batch) {
                readRunsOf(ContentIndex::triplesOfQuadgram(q.quad).first);
                q.runsOfFirst = runsOfFirst;
            }
            ParallelWork::forEach(threads, batch.size(), [&](size_t i) { encodeQuad(batch[i]); });
            for (const Quad& q : batch) {
                if (!q.stored)
                    continue;
                for (const auto& [run, blob] : q.runs) {
                    sqlite3_bind_int64(insert.get(), 1, std::bit_cast<sqlite3_int64>(q.quad));
                    sqlite3_bind_int64(insert.get(), 2, run);
                    sqlite3_bind_blob(insert.get(), 3, blob.data(), int(blob.size()), SQLITE_STATIC);
                    const int done = sqlite3_step(insert.get());
                    sqlite3_reset(insert.get());
                    if (done != SQLITE_DONE)
                        throw sqliteError(db, done, "posting sets");
                }
            }
            batch.clear();
            batchRows = batchBytes = 0;
        };
        int rc;
        while ((rc = sqlite3_step(gathered.get())) == SQLITE_ROW) {
            const auto quad = std::bit_cast<uint64_t>(sqlite3_column_int64(gathered.get(), 0));
            if (batch.empty() || batch.back().quad != quad) {
                if (batchRows >= RowsPerBatch || batchBytes >= BytesPerBatch)
                    store();
                batch.push_back({quad, {}, nullptr});
            }
            const auto run = uint32_t(sqlite3_column_int64(gathered.get(), 1));
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(gathered.get(), 2));
            const auto bytes = size_t(sqlite3_column_bytes(gathered.get(), 2));
            batch.back().runs.emplace_back(run, blob ? std::string(blob, bytes) : std::string());
            ++batchRows;
            batchBytes += bytes;
        }
        if (rc != SQLITE_DONE)
            throw sqliteError(db, rc, "reading the gathered runs of four");
        store();
    }
    exec(db, "DROP TABLE temp.orvanta_index_quads_gathered");
}

PostingSet read(Sqlite::StatementCache& statements, uint64_t quad, const PostingSet& bothTriples)
{
    const Sqlite::StatementCache::Use st = statements.use("SELECT run, sets FROM main.orvanta_index_quads WHERE quad = ?1");
    if (!st)
        throw ContentIndex::Unusable("search index: the sets of runs of four cannot be read");
    sqlite3_bind_int64(st.get(), 1, std::bit_cast<sqlite3_int64>(quad));
    PostingSet out;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const sqlite3_int64 run = sqlite3_column_int64(st.get(), 0);
        const std::optional<PostingSet> part =
            run < 0 || run >= (sqlite3_int64(1) << 16)
            ? std::nullopt
            : RelativeSets::decode(checkedPayload(sqlite3_column_blob(st.get(), 1), sqlite3_column_bytes(st.get(), 1)),
                                   uint32_t(run), bothTriples);
        if (!part)
            throw ContentIndex::Unusable("search index: a stored set is not well-formed");
        out.unite(*part);
    }
    if (rc != SQLITE_DONE)
        throw ContentIndex::Unusable("search index: reading the posting sets failed");
    return out;
}

} // namespace Orvanta::QuadSets
