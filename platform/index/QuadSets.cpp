#include "platform/index/QuadSets.h"

#include "platform/index/ContentIndex.h"
#include "platform/index/IndexStorage.h"
#include "platform/index/RelativeSets.h"

#include <sqlite3.h>

#include <bit>
#include <optional>
#include <string>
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

struct Gathered {
    uint32_t run;
    PostingSet documents;
};

} // namespace

void encode(sqlite3* db, uint32_t floor)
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

        // One run of four's gathered sets, all runs of rowids together: stored
        // when the documents holding both its triples, in every run, reach
        // the floor (fewer are read quickly), each beside those documents.
        uint64_t current = 0;
        std::vector<Gathered> sets;
        struct {
            uint64_t triple = 0; // no triple is 0: its tag is set
            std::vector<uint32_t> runs;
        } runsOfFirst;
        const auto settle = [&] {
            if (sets.empty())
                return;
            // The key's middle pair leads (ContentIndex::quadgram): the runs of
            // four around one pair come together, and the triples counted for
            // them are few, and held in the cache from one to the next.
            const auto b = char32_t(current >> 48), c = char32_t((current >> 32) & 0xFFFF),
                       a = char32_t((current >> 16) & 0xFFFF), d = char32_t(current & 0xFFFF);
            const uint64_t first = ContentIndex::trigram(a, b, c), second = ContentIndex::trigram(b, c, d);
            const auto both = [&](uint32_t run) {
                const auto left = triples.get(ContentIndex::storedKey(first, run));
                return PostingSet::intersection(*left, *triples.get(ContentIndex::storedKey(second, run)));
            };
            // The runs of rowids of the first triple, read once for all the
            // runs of four that start with it (they come together).
            if (first != runsOfFirst.triple) {
                runsOfFirst = {first, {}};
                sqlite3_stmt* st = runsOf.get();
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, std::bit_cast<sqlite3_int64>(ContentIndex::storedKey(first, 0)));
                sqlite3_bind_int64(st, 2, std::bit_cast<sqlite3_int64>(ContentIndex::storedKey(first, 0xFFFF)));
                int rc;
                while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                    runsOfFirst.runs.push_back(uint32_t(sqlite3_column_int64(st, 0) & 0xFFFF));
                sqlite3_reset(st);
                if (rc != SQLITE_DONE)
                    throw sqliteError(db, rc, "reading the gathered triples");
            }
            // The documents holding the run of four hold both its triples:
            // where they reach the floor, nothing needs counting.
            uint64_t documents = 0;
            for (const Gathered& g : sets)
                documents += g.documents.size();
            if (documents < floor)
                documents = 0;
            for (size_t i = 0; i < runsOfFirst.runs.size() && documents < floor; ++i) {
                const uint32_t run = runsOfFirst.runs[i];
                const auto firstInRun = triples.get(ContentIndex::storedKey(first, run));
                documents += firstInRun->sizeOfIntersection(*triples.get(ContentIndex::storedKey(second, run)));
            }
            if (documents >= floor) {
                for (Gathered& g : sets) {
                    const std::string blob = withChecksum(RelativeSets::encode(std::move(g.documents), both(g.run)));
                    sqlite3_bind_int64(insert.get(), 1, std::bit_cast<sqlite3_int64>(current));
                    sqlite3_bind_int64(insert.get(), 2, g.run);
                    sqlite3_bind_blob(insert.get(), 3, blob.data(), int(blob.size()), SQLITE_STATIC);
                    const int done = sqlite3_step(insert.get());
                    sqlite3_reset(insert.get());
                    if (done != SQLITE_DONE)
                        throw sqliteError(db, done, "posting sets");
                }
            }
            sets.clear();
        };
        int rc;
        while ((rc = sqlite3_step(gathered.get())) == SQLITE_ROW) {
            const auto quad = std::bit_cast<uint64_t>(sqlite3_column_int64(gathered.get(), 0));
            const auto run = uint32_t(sqlite3_column_int64(gathered.get(), 1));
            std::optional<PostingSet> set = PostingSet::deserialize(
                checkedPayload(sqlite3_column_blob(gathered.get(), 2), sqlite3_column_bytes(gathered.get(), 2)));
            if (!set)
                throw sqliteError(db, SQLITE_CORRUPT, "a gathered run of four's set");
            if (quad != current)
                settle();
            current = quad;
            sets.push_back({run, std::move(*set)});
        }
        if (rc != SQLITE_DONE)
            throw sqliteError(db, rc, "reading the gathered runs of four");
        settle();
    }
    exec(db, "DROP TABLE temp.orvanta_index_quads_gathered");
}

PostingSet read(sqlite3* db, uint64_t quad, const PostingSet& bothTriples)
{
    Statement st = tryPrepare(db, "SELECT run, sets FROM main.orvanta_index_quads WHERE quad = ?1");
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
