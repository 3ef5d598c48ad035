/*
 * Builds, checks, opens and drops the content index kept beside maindata, and reads the character
 * and pair posting sets that searches start from. A build runs inside a savepoint. It recreates
 * the tables, gathers characters and pairs, then the triples of frequent pairs, then the runs of
 * four of frequent triples, then writes titles and finally the facts and triggers; a failure or a
 * stop unwinds the savepoint. Builder does the same work while a writer inserts rows in ascending
 * rowid order, handing each finished 65,536-rowid run to a background gatherer, and falls back to
 * a full build() when the order breaks. state() reports Current only when the facts, format,
 * tables, all three triggers and the highest rowid agree; open() relies on that check.
 */
#include "platform/index/ContentIndex.h"

#include "platform/Error.h"
#include "platform/index/FrequentPairs.h"
#include "platform/index/GramSetBuilder.h"
#include "platform/index/GramSetGathering.h"
#include "platform/index/IndexStorage.h"
#include "platform/index/PackedSets.h"
#include "platform/index/QuadSets.h"
#include "platform/index/TitleStore.h"
#include "platform/index/TripleSets.h"

#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace Orvanta {

using namespace IndexStorage;

namespace {

constexpr int ChunkBits = GramSetBuilder::RunBits; // rowids per stored set: 65,536, one CRoaring container

// These names are shared by dropObjects() and writeFacts(), and state() repeats them in its own
// query, so renaming one means changing all three places.
const char* const kTriggers[] = {"orvanta_index_stale_insert", "orvanta_index_stale_update",
                                 "orvanta_index_stale_delete"};

// Undoes everything since it was made unless released.
class Savepoint {
public:
    explicit Savepoint(sqlite3* db) : m_db(db) { exec(db, "SAVEPOINT orvanta_index"); }
    // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow it. Errors
    // are ignored because this destructor may run while an exception from build() unwinds.
    ~Savepoint()
    {
        if (m_db) {
            sqlite3_exec(m_db, "ROLLBACK TO orvanta_index", nullptr, nullptr, nullptr);
            sqlite3_exec(m_db, "RELEASE orvanta_index", nullptr, nullptr, nullptr);
        }
    }
    // Clearing m_db only after RELEASE succeeds means a throwing RELEASE still leaves the
    // destructor to roll back. Outside a transaction, SAVEPOINT opens one and RELEASE commits it.
    void release()
    {
        exec(m_db, "RELEASE orvanta_index");
        m_db = nullptr;
    }

private:
    sqlite3* m_db;
};

// Every statement here tolerates missing objects, so this runs on a database with no index or only
// part of one. createTables() calls it first, so a rebuild never mixes old sets with new ones.
void dropObjects(sqlite3* db)
{
    for (const char* trigger : kTriggers)
        exec(db, (std::string("DROP TRIGGER IF EXISTS main.") + trigger).c_str());
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_info");
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_grams");
    PackedSets::drop(db);
    TripleSets::drop(db);
    QuadSets::drop(db);
    TitleStore::drop(db);
}

// maindata as the searches read it: a real table with rowids that no column
// hides, and the columns every composed statement names.
bool indexable(sqlite3* db)
{
    // A view or any other object named maindata fails this check. COLLATE NOCASE is used because
    // SQLite matches table names without regard to case.
    Statement type = tryPrepare(db, "SELECT type FROM main.sqlite_schema WHERE name = 'maindata' COLLATE NOCASE");
    if (!type || sqlite3_step(type.get()) != SQLITE_ROW
        || std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(type.get(), 0))) != "table")
        return false;
    // The statement is prepared but never stepped: this checks that the columns exist, and
    // preparation fails on rowid for a WITHOUT ROWID table.
    if (!tryPrepare(db, "SELECT subject, htm, content, date, rowid FROM main.maindata"))
        return false; // a column missing, or a table without rowid
    // A declared column called rowid, oid or _rowid_ would make "rowid" in the composed statements
    // name that column instead of the real rowid.
    Statement columns = tryPrepare(db, "SELECT lower(name) FROM pragma_table_info('maindata')");
    if (!columns)
        return false;
    while (sqlite3_step(columns.get()) == SQLITE_ROW) {
        const std::string_view name(reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0)));
        if (name == "rowid" || name == "oid" || name == "_rowid_")
            return false;
    }
    const std::optional<qint64> lowest = singleInteger(db, "SELECT min(rowid) FROM main.maindata");
    const std::optional<qint64> highest = singleInteger(db, "SELECT max(rowid) FROM main.maindata");
    // Rowids are held as uint32_t (rowAdded() casts them so), so a table whose rowids run from 0
    // to 4,294,967,296 is rejected.
    if (lowest && (*lowest < 0 || *highest > qint64(UINT32_MAX)))
        return false;
    return true;
}

// The facts that make the index current, and the triggers that undo them
// on any later change to the rows, by whatever program.
void writeFacts(sqlite3* db, qint64 rows, qint64 maxRowid, uint32_t tripleFloor)
{
    // state() and open() read these four facts back by name. The statement is reset after each
    // step so the same one inserts every fact.
    Statement info = prepare(db, "INSERT INTO main.orvanta_index_info(name, value) VALUES (?1, ?2)");
    const std::pair<const char*, qint64> facts[] = {{"format", ContentIndex::FormatVersion},
                                                    {"rows", rows},
                                                    {"max_rowid", maxRowid},
                                                    {"triple_floor", tripleFloor}};
    for (const auto& [name, value] : facts) {
        sqlite3_bind_text(info.get(), 1, name, -1, SQLITE_STATIC);
        sqlite3_bind_int64(info.get(), 2, value);
        const int rc = sqlite3_step(info.get());
        sqlite3_reset(info.get());
        if (rc != SQLITE_DONE)
            throw sqliteError(db, rc, "index facts");
    }
    // Any later change to the rows, by whatever program, removes the facts.
    for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
        // The name is built from the event's first letter and must equal one of kTriggers. Each
        // trigger body empties orvanta_index_info, so after any change state() finds neither
        // format nor rows and reports Stale.
        const std::string name = std::string("orvanta_index_stale_") + (event[0] == 'I' ? "insert" : event[0] == 'U' ? "update" : "delete");
        exec(db, ("CREATE TRIGGER main." + name + " AFTER " + event
                  + " ON maindata BEGIN DELETE FROM orvanta_index_info; END")
                     .c_str());
    }
}

// The second and third rounds of a build: with the characters and pairs
// stored, the triples of the pairs that reach the floor, then the runs of
// four of the triples that reach it, each followed by its stored form.
bool gatherLongerRuns(sqlite3* db, size_t memoryBudget, int threads, const ContentIndex::Progress& progress,
                      qint64 totalRows, uint32_t floor)
{
    const FrequentPairs pairs = FrequentPairs::read(db, floor);
    if (!pairs.empty()) {
        GramSetBuilder::Choice choice;
        choice.grams = GramSetBuilder::Choice::Triples;
        choice.triplesOf = &pairs;
        // An unfinished round, such as a progress callback returning false, makes build() return
        // false, so its savepoint discards everything.
        if (!GramSetGathering::writeAll(db, memoryBudget, threads, progress, totalRows, choice).finished)
            return false;
    }
    // Only the triples that reach the floor are returned, and the runs of four are gathered just
    // for those.
    const FrequentTriples triples = TripleSets::encode(db, floor, threads);
    if (!triples.empty()) {
        GramSetBuilder::Choice choice;
        choice.grams = GramSetBuilder::Choice::Quads;
        choice.quadsOf = &triples;
        if (!GramSetGathering::writeAll(db, memoryBudget, threads, progress, totalRows, choice).finished)
            return false;
    }
    QuadSets::encode(db, floor, threads);
    TripleSets::dropGathered(db);
    // The pairs are read no more while the index is built: the rare sets
    // can go into their blocks.
    PackedSets::encode(db);
    return true;
}

void createTables(sqlite3* db)
{
    // Dropping first lets a rebuild or the Builder start on a database that already has an index,
    // current or not.
    dropObjects(db);
    exec(db, "CREATE TABLE main.orvanta_index_info(name TEXT PRIMARY KEY, value)");
    exec(db, "CREATE TABLE main.orvanta_index_grams(key INTEGER PRIMARY KEY, sets BLOB NOT NULL)");
    PackedSets::createGatheredTable(db);
    TripleSets::createGatheredTable(db);
    QuadSets::createGatheredTable(db);
}

} // namespace

bool ContentIndex::build(sqlite3* db, const Progress& progress, size_t memoryBudget, int threads,
                         uint32_t tripleFloor)
{
    // Checked before the savepoint, so an unindexable table leaves nothing created and nothing to
    // roll back.
    if (!indexable(db))
        return false;
    Savepoint savepoint(db);
    createTables(db);

    // This count only feeds the progress callback; the stored row count comes from gathered.rows.
    const qint64 total = singleInteger(db, "SELECT count(*) FROM main.maindata").value_or(0);
    if (memoryBudget == 0) {
        // Half the database's bytes, which the content is most of: the
        // gathering then stays well within the content's size.
        const qint64 pages = singleInteger(db, "PRAGMA main.page_count").value_or(0);
        const qint64 pageSize = singleInteger(db, "PRAGMA main.page_size").value_or(4096);
        // With 100,000 pages of 4,096 bytes the budget is 204,800,000 bytes. With 1,000 pages it
        // would be 2,048,000, which the clamp raises to 4,194,304.
        memoryBudget = size_t(std::clamp<qint64>(pages * pageSize / 2, qint64(DefaultMinimumBudget),
                                                 qint64(DefaultMaximumBudget)));
    }
    const GramSetGathering::Result gathered = GramSetGathering::writeAll(
        db, memoryBudget, threads, progress, total, {GramSetBuilder::Choice::CharactersAndPairs});
    // Short-circuiting means the longer runs are gathered only after the first round has finished.
    if (!gathered.finished || !gatherLongerRuns(db, memoryBudget, threads, progress, total, tripleFloor))
        return false;
    const qint64 done = gathered.rows;
    const qint64 maxRowid = gathered.maxRowid;
    TitleStore::write(db);

    writeFacts(db, done, maxRowid, tripleFloor);
    // Even with the index complete, a final false from progress returns before release(), so the
    // destructor rolls it all back.
    if (progress && !progress(done, total))
        return false;
    savepoint.release();
    return true;
}

// ---- Builder --------------------------------------------------------------

ContentIndex::Builder::Builder(sqlite3* db, int threads, int threadsAtTheEnd, uint32_t tripleFloor)
    : m_db(db), m_threadsAtTheEnd(threadsAtTheEnd), m_tripleFloor(tripleFloor)
{
    // No savepoint is made here: the writer's transaction owns rollback. The background gatherer
    // always works within DefaultMaximumBudget.
    createTables(db);
    m_background = std::make_unique<GramSetGathering::Background>(db, DefaultMaximumBudget, threads,
                                                                  GramSetBuilder::Choice{GramSetBuilder::Choice::CharactersAndPairs});
}

ContentIndex::Builder::~Builder() = default;

std::mutex& ContentIndex::Builder::connection()
{
    return m_background->connection();
}

void ContentIndex::Builder::rowAdded(qint64 rowid)
{
    // Once the order breaks, later rows are ignored; finish() rebuilds from the table itself.
    if (!m_inOrder)
        return;
    // A rowid out of range, one not above the last (for example 5, 7, 7), or any row after
    // gatherRemaining() switches to the fallback.
    if (rowid < 0 || rowid > qint64(UINT32_MAX) || (m_haveRun && rowid <= qint64(m_runLast)) || m_gathered) {
        m_inOrder = false; // finish() builds the index as build() does
        return;
    }
    const auto id = uint32_t(rowid);
    // With rowids 65,535 then 65,536 the chunks are 0 and 1, so the run ending at 65,535 is handed
    // off and a new one starts. Gaps inside a chunk simply widen the run.
    if (m_haveRun && (id >> ChunkBits) != (m_runFirst >> ChunkBits)) {
        m_background->addRun(m_runFirst, m_runLast);
        m_haveRun = false;
    }
    if (!m_haveRun) {
        m_runFirst = id;
        m_haveRun = true;
    }
    m_runLast = id;
}

void ContentIndex::Builder::gatherRemaining()
{
    // Repeat calls do nothing, so finish() may call this after the writer already has.
    if (m_gathered)
        return;
    m_gathered = true;
    // The last run is never closed by rowAdded(), so it is handed over only here.
    if (m_inOrder && m_haveRun)
        m_background->addRun(m_runFirst, m_runLast);
    // This runs even out of order, since the gatherer must finish. Its sets are then discarded
    // when finish() calls build(), which recreates the tables.
    const GramSetGathering::Result result = m_background->finish(m_threadsAtTheEnd);
    m_rows = result.rows;
    m_maxRowid = result.maxRowid;
    if (m_inOrder)
        gatherLongerRuns(m_db, DefaultMaximumBudget, m_threadsAtTheEnd, {}, m_rows, m_tripleFloor);
}

void ContentIndex::Builder::finish()
{
    gatherRemaining();
    if (!m_inOrder) {
        // A budget of 0 lets build() derive one from the file size. Its savepoint nests inside the
        // writer's transaction.
        build(m_db, {}, 0, m_threadsAtTheEnd, m_tripleFloor);
        return;
    }
    TitleStore::write(m_db);
    writeFacts(m_db, m_rows, m_maxRowid, m_tripleFloor);
}

int ContentIndex::availableThreads()
{
    // Qt counts the processors this process may run on (taskset, cpusets),
    // not every processor of the machine.
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

void ContentIndex::drop(sqlite3* db)
{
    // If a drop fails part-way, the savepoint restores every object, so the index is never left
    // half removed.
    Savepoint savepoint(db);
    dropObjects(db);
    savepoint.release();
}

ContentIndex::State ContentIndex::state(sqlite3* db)
{
    // Preparing fails when the info table does not exist, which is the only way to get Missing.
    if (!tryPrepare(db, "SELECT 1 FROM main.orvanta_index_info"))
        return State::Missing;
    const std::optional<qint64> format =
        singleInteger(db, "SELECT value FROM main.orvanta_index_info WHERE name = 'format'");
    const std::optional<qint64> rows = singleInteger(db, "SELECT value FROM main.orvanta_index_info WHERE name = 'rows'");
    const std::optional<qint64> maxRowid =
        singleInteger(db, "SELECT value FROM main.orvanta_index_info WHERE name = 'max_rowid'");
    const std::optional<qint64> tripleFloor =
        singleInteger(db, "SELECT value FROM main.orvanta_index_info WHERE name = 'triple_floor'");
    if (!format && !rows)
        return State::Stale; // the triggers emptied it, or a build never finished
    // Facts with rows but no format, or with another version, read as Foreign rather than Stale.
    if (format != FormatVersion)
        return State::Foreign;
    // Each table is only prepared, not read: this confirms the tables and columns exist without
    // touching their sets.
    if (!rows || !maxRowid || !tripleFloor || *tripleFloor < 0 || *tripleFloor > qint64(UINT32_MAX)
        || !tryPrepare(db, "SELECT key, sets FROM main.orvanta_index_grams")
        || !tryPrepare(db, "SELECT key, sets FROM main.orvanta_index_packed")
        || !tryPrepare(db, "SELECT key, sets FROM main.orvanta_index_triples_packed")
        || !tryPrepare(db, "SELECT key, sets FROM main.orvanta_index_triples")
        || !tryPrepare(db, "SELECT quad, run, sets FROM main.orvanta_index_quads")
        || !TitleStore::readable(db))
        return State::Foreign;
    Statement triggers = tryPrepare(
        db, "SELECT count(*) FROM main.sqlite_schema WHERE type = 'trigger' AND tbl_name = 'maindata' COLLATE NOCASE "
            "AND name IN ('orvanta_index_stale_insert', 'orvanta_index_stale_update', 'orvanta_index_stale_delete')");
    // Fewer than three triggers, for example after another program dropped one, means later
    // changes would go unnoticed, so the index counts as Stale.
    if (!triggers || sqlite3_step(triggers.get()) != SQLITE_ROW || sqlite3_column_int(triggers.get(), 0) != 3)
        return State::Stale;
    // The triggers catch every change made through SQLite; a cheap look at
    // the highest rowid catches a file put together some other way. (Counting
    // the rows would read the whole table at every open.)
    if (singleInteger(db, "SELECT coalesce(max(rowid), -1) FROM main.maindata") != maxRowid)
        return State::Stale;
    return State::Current;
}

std::unique_ptr<ContentIndex> ContentIndex::open(sqlite3* db)
{
    // For Current, state() has just confirmed that all three facts are present, so the defaults
    // below are not the values that take effect.
    if (state(db) != State::Current)
        return nullptr;
    const qint64 rows = singleInteger(db, "SELECT value FROM main.orvanta_index_info WHERE name = 'rows'").value_or(0);
    const qint64 maxRowid =
        singleInteger(db, "SELECT value FROM main.orvanta_index_info WHERE name = 'max_rowid'").value_or(-1);
    const qint64 tripleFloor =
        singleInteger(db, "SELECT value FROM main.orvanta_index_info WHERE name = 'triple_floor'").value_or(0);
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<ContentIndex>(new ContentIndex(db, rows, maxRowid, uint32_t(tripleFloor)));
}

ContentIndex::ContentIndex(sqlite3* db, qint64 rows, qint64 maxRowid, uint32_t tripleFloor)
    : m_db(db), m_rows(rows), m_tripleFloor(tripleFloor), m_statements(db), m_store(db, rows, maxRowid)
{
}

PostingSet ContentIndex::documentsWith(uint64_t gram)
{
    // A triple's tag in bit 63 would be lost by gram << ChunkBits, and the query would then read
    // another gram's sets.
    if (isTrigram(gram))
        throw Unusable("search index: a triple read as a pair");
    const Sqlite::StatementCache::Use st =
        m_statements.use("SELECT sets FROM main.orvanta_index_grams WHERE key BETWEEN ?1 AND ?2");
    if (!st)
        throw Unusable("search index: the posting sets cannot be read");
    // The two bounds cover every chunk of one gram. For 'A' (0x41) they run from 0x410000 to
    // 0x41FFFF.
    sqlite3_bind_int64(st.get(), 1, sqlite3_int64(gram << ChunkBits));
    sqlite3_bind_int64(st.get(), 2, sqlite3_int64((gram << ChunkBits) | ((1u << ChunkBits) - 1)));
    PostingSet out;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const std::string_view payload =
            checkedPayload(sqlite3_column_blob(st.get(), 0), sqlite3_column_bytes(st.get(), 0));
        std::optional<PostingSet> part = PostingSet::deserialize(payload);
        if (!part)
            throw Unusable("search index: a stored set is not well-formed");
        // The first part is moved in rather than united into an empty set.
        if (out.isEmpty())
            out = std::move(*part);
        else
            out.unite(*part);
    }
    if (rc != SQLITE_DONE)
        throw Unusable("search index: reading the posting sets failed");
    // Sets of grams that hold few documents live in packed rows; they are added to out here.
    PackedSets::read(m_statements, gram, out);
    return out;
}

PostingSet ContentIndex::documentsWithTriple(uint64_t triple, const PostingSet& bothPairs)
{
    return TripleSets::read(m_statements, triple, bothPairs);
}

PostingSet ContentIndex::documentsWithQuad(uint64_t quad, const PostingSet& bothTriples)
{
    return QuadSets::read(m_statements, quad, bothTriples);
}

const std::vector<uint32_t>& ContentIndex::newestFirst()
{
    return m_store.newestFirst();
}

const std::vector<uint32_t>* ContentIndex::rankOfRowid()
{
    return m_store.rankOfRowid();
}

} // namespace Orvanta
