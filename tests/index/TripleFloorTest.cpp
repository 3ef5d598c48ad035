// Triples get sets only where both their pairs reach the index's floor, runs
// of four only where their triples together do; elsewhere their words are
// narrowed by the shorter runs and read. Whichever way a word goes, its rows
// are the scan's, and the reader follows the floor the build stored, not its
// own default.
#include "platform/collection/Connection.h"
#include "platform/collection/Database.h"
#include "platform/index/ContentIndex.h"
#include "platform/index/PackedSets.h"
#include "search/core/QueryComposer.h"

#include "db/DbTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvanta;

namespace {

// 600 documents hold 桂枝 and 400 of them 枝湯, so the triple 桂枝湯 (in 200
// of them) has both pairs above the default floor; 麻黃附子, in five
// documents, has none; 200 documents hold both pairs of 桂枝湯 apart.
void writeCollection(const QString& path, uint32_t floor)
{
    DbTest::SqliteFile file(path);
    file.exec("CREATE TABLE maindata(subject TEXT, htm TEXT, content TEXT, date TEXT)");
    file.exec("BEGIN");
    for (int i = 0; i < 600; ++i) {
        const char* content = i % 3 == 0 ? "桂枝湯" : i % 3 == 1 ? "桂枝 枝湯" : "桂枝加芍藥";
        const QByteArray subject = "doc" + QByteArray::number(i);
        file.insertText("INSERT INTO maindata(rowid, subject, htm, content, date) VALUES (?1, ?2, ?2, ?3, ?4)", i + 1,
                        subject.constData(), content, i % 7 ? "2001-01-01" : "1999-01-01", nullptr, 3);
    }
    for (int i = 0; i < 5; ++i)
        file.exec("INSERT INTO maindata VALUES ('rare', 'rare.htm', '麻黃附子湯', '2002-02-02')");
    file.exec("COMMIT");
    ASSERT_TRUE(ContentIndex::build(file.handle(), {}, 0, 1, floor));
}

// 300 documents hold 當歸芍藥散 and 100 both its triples 當歸芍 and 歸芍藥
// apart, so 當歸芍藥 is in 300 of the 400 documents that hold both its
// triples; 川芎湯 and 芎湯丸 are in 310 documents each but together in only
// the 10 that hold 川芎湯丸; 麻黃附子湯 is in five.
void writeQuadCollection(const QString& path, uint32_t floor)
{
    DbTest::SqliteFile file(path);
    file.exec("CREATE TABLE maindata(subject TEXT, htm TEXT, content TEXT, date TEXT)");
    file.exec("BEGIN");
    const std::pair<const char*, int> texts[] = {{"當歸芍藥散", 300}, {"當歸芍，歸芍藥", 100}, {"川芎湯", 300},
                                                 {"芎湯丸", 300},     {"川芎湯丸", 10},      {"麻黃附子湯", 5}};
    int rowid = 0;
    for (const auto& [content, count] : texts) {
        for (int i = 0; i < count; ++i) {
            ++rowid;
            const QByteArray subject = "doc" + QByteArray::number(rowid);
            file.insertText("INSERT INTO maindata(rowid, subject, htm, content, date) VALUES (?1, ?2, ?2, ?3, ?4)",
                            rowid, subject.constData(), content, rowid % 7 ? "2001-01-01" : "1999-01-01", nullptr, 3);
        }
    }
    file.exec("COMMIT");
    ASSERT_TRUE(ContentIndex::build(file.handle(), {}, 0, 1, floor));
}

qint64 rowsOfTable(const QString& path, const char* sql)
{
    DbTest::SqliteFile file(path);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(file.handle(), sql, -1, &st, nullptr);
    const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
}

qint64 quadsStored(const QString& path)
{
    return rowsOfTable(path, "SELECT count(*) FROM orvanta_index_quads");
}

// The triples' sets of a run: rows of their own and packed ones.
qint64 triplesStored(const QString& path)
{
    DbTest::SqliteFile file(path);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(file.handle(), "SELECT count(*) FROM orvanta_index_triples", -1, &st, nullptr);
    qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    PackedSets::forEach(file.handle(), [&](uint64_t, std::string_view) { ++n; }, PackedSets::Keys::Triples);
    return n;
}

// The cells of a search, through the index or the scan, one string per row.
QStringList rowsOf(const QString& path, const QString& query, bool index)
{
    Database::dropSharedCopies();
    Connection c;
    c.open(DbTest::connectionStringFor(path));
    EXPECT_EQ(c.database()->usesContentIndex(), true);
    Database::setContentIndexUse(index);
    const auto table = c.database()->execute(composeQuery(query).sql);
    Database::setContentIndexUse(true);
    QStringList out;
    for (qsizetype r = 0; table && r < table->rowCount(); ++r)
        out << table->cellText(r, 0) + QLatin1Char('|') + table->cellText(r, 1);
    return out;
}

class TripleFloor : public ::testing::Test {
protected:
    void TearDown() override
    {
        Database::setContentIndexUse(true);
        Database::dropSharedCopies();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(TripleFloor, EveryFloorGivesTheScansRows)
{
    struct Case {
        const char* query;
        qsizetype rows;
    };
    const Case cases[] = {
        {"桂枝湯", 200},          // a triple with a set at the default floor
        {"麻黃附", 5},            // one without
        {"黃附子湯", 5},          // a longer word over both kinds
        {"桂枝湯 枝湯", 200},     // AND
        {"+桂枝湯 麻黃附 加芍", 405}, // OR
        {"桂%湯", 400},           // both pairs apart, and the triple
        {"枝枝湯", 0},            // pairs that are there, a triple that is not
    };
    for (const uint32_t floor : {0u, 2u, ContentIndex::DefaultTripleFloor, 100000u}) {
        SCOPED_TRACE(floor);
        const QString path = dir.filePath(QStringLiteral("floor-%1.mdb").arg(floor));
        writeCollection(path, floor);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.query);
            const QStringList scanned = rowsOf(path, QString::fromUtf8(c.query), false);
            EXPECT_EQ(scanned.size(), c.rows);
            EXPECT_EQ(rowsOf(path, QString::fromUtf8(c.query), true), scanned);
        }
    }
}

TEST_F(TripleFloor, EveryFloorGivesTheScansRowsForRunsOfFour)
{
    struct Case {
        const char* query;
        qsizetype rows;
    };
    const Case cases[] = {
        {"當歸芍藥", 300},                  // a run of four with a set at the default floor
        {"當歸芍藥散", 300},                // a longer word over runs of four
        {"川芎湯丸", 10},                   // triples frequent each, rare together: read
        {"麻黃附子", 5},                    // rare triples
        {"芍藥散當", 0},                    // its second triple is nowhere
        {"當歸芍藥 川芎湯丸", 0},           // AND
        {"+當歸芍藥 川芎湯丸 麻黃附子", 315}, // OR
        {"當歸%芍藥", 400},                 // 300 certain, 100 read
        {"當歸芍藥% 芎湯丸", 0},
    };
    for (const uint32_t floor : {0u, 2u, ContentIndex::DefaultTripleFloor, 100000u}) {
        SCOPED_TRACE(floor);
        const QString path = dir.filePath(QStringLiteral("quads-%1.mdb").arg(floor));
        writeQuadCollection(path, floor);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.query);
            const QStringList scanned = rowsOf(path, QString::fromUtf8(c.query), false);
            EXPECT_EQ(scanned.size(), c.rows);
            EXPECT_EQ(rowsOf(path, QString::fromUtf8(c.query), true), scanned);
        }
    }
}

TEST_F(TripleFloor, RareTriplesGetNoSets)
{
    const QString all = dir.filePath(QStringLiteral("all.mdb"));
    const QString floored = dir.filePath(QStringLiteral("floored.mdb"));
    writeCollection(all, 0);
    writeCollection(floored, ContentIndex::DefaultTripleFloor);
    // Every triple of the content: 桂枝湯, 桂枝加, 枝加芍, 加芍藥, 麻黃附, 黃附子,
    // 附子湯, and the three with the space of "桂枝 枝湯".
    EXPECT_EQ(triplesStored(all), 10);
    // Only 桂枝湯 has both pairs above the floor.
    EXPECT_EQ(triplesStored(floored), 1);
}

TEST_F(TripleFloor, RunsOfFourRareTogetherGetNoSets)
{
    const QString all = dir.filePath(QStringLiteral("all.mdb"));
    const QString floored = dir.filePath(QStringLiteral("floored.mdb"));
    writeQuadCollection(all, 0);
    writeQuadCollection(floored, ContentIndex::DefaultTripleFloor);
    // Every run of four: 當歸芍藥, 歸芍藥散, 川芎湯丸, 麻黃附子, 黃附子湯, and
    // the four with the comma of "當歸芍，歸芍藥".
    EXPECT_EQ(quadsStored(all), 9);
    // 當歸芍藥 and 歸芍藥散, whose triples are together in 400 and 300
    // documents; not 川芎湯丸 (10).
    EXPECT_EQ(quadsStored(floored), 2);
    // Both are stored as the documents of their triples without them: 100
    // and none.
    EXPECT_EQ(rowsOfTable(floored, "SELECT count(*) FROM orvanta_index_quads WHERE hex(substr(sets, 5, 1)) = '2D'"), 2);
}

TEST_F(TripleFloor, AnIndexWithoutItsFloorIsNotTrusted)
{
    const QString path = dir.filePath(QStringLiteral("jst.mdb"));
    writeCollection(path, ContentIndex::DefaultTripleFloor);
    DbTest::SqliteFile file(path);
    EXPECT_EQ(ContentIndex::state(file.handle()), ContentIndex::State::Current);
    for (const char* damage : {"DELETE FROM orvanta_index_info WHERE name = 'triple_floor'",
                               "INSERT OR REPLACE INTO orvanta_index_info VALUES ('triple_floor', -1)"}) {
        SCOPED_TRACE(damage);
        file.exec(damage);
        EXPECT_EQ(ContentIndex::state(file.handle()), ContentIndex::State::Foreign);
    }
}

// A pair's documents are counted over every run of 65,536 rowids: 桂枝湯 is
// in 200 documents of each of two runs, so its pairs reach the floor of 256
// only together; 麻黃附, in 100 of each, stays below it; 當歸芍 reaches it
// in its first run alone.
TEST_F(TripleFloor, PairsAreCountedOverEveryRun)
{
    const QString path = dir.filePath(QStringLiteral("runs.mdb"));
    {
        DbTest::SqliteFile file(path);
        file.exec("CREATE TABLE maindata(subject TEXT, htm TEXT, content TEXT, date TEXT)");
        file.exec("BEGIN");
        for (const qint64 base : {qint64(0), qint64(65536)}) {
            for (int i = 0; i < 300; ++i) {
                const char* content = i < 200 ? "桂枝湯" : "麻黃附";
                file.insertText("INSERT INTO maindata(rowid, subject, htm, content, date) VALUES (?1, ?2, ?2, ?3, ?4)",
                                base + i + 1, "doc", content, "2001-01-01", nullptr, 3);
            }
            for (int i = 0; i < (base ? 10 : 300); ++i)
                file.insertText("INSERT INTO maindata(rowid, subject, htm, content, date) VALUES (?1, ?2, ?2, ?3, ?4)",
                                base + 1000 + i, "doc", "當歸芍", "2001-01-01", nullptr, 3);
        }
        file.exec("COMMIT");
        ASSERT_TRUE(ContentIndex::build(file.handle(), {}, 0, 1, ContentIndex::DefaultTripleFloor));
    }
    // 桂枝湯 and 當歸芍 have a set in each run; 麻黃附 none.
    EXPECT_EQ(triplesStored(path), 4);
    const std::pair<const char*, qsizetype> cases[] = {{"桂枝湯", 400}, {"麻黃附", 200}, {"當歸芍", 310}};
    for (const auto& [query, rows] : cases) {
        SCOPED_TRACE(query);
        const QStringList scanned = rowsOf(path, QString::fromUtf8(query), false);
        EXPECT_EQ(scanned.size(), rows);
        EXPECT_EQ(rowsOf(path, QString::fromUtf8(query), true), scanned);
    }
}

// Storing the triples and runs of four shares batches of them between
// threads; what is stored must not depend on how many. Three runs of rowids
// of text from a small alphabet (runs of four in many documents, stored)
// and a larger one (tens of thousands of triples: many batches).
TEST_F(TripleFloor, StoredSetsAreTheSameOnAnyNumberOfThreads)
{
    const auto tableOf = [](const QString& path, const char* sql) {
        DbTest::SqliteFile file(path);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(file.handle(), sql, -1, &st, nullptr);
        // Every column but the last is a key; the last is the stored blob.
        const int blobColumn = sqlite3_column_count(st) - 1;
        std::vector<std::string> rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < blobColumn; ++c)
                row += std::to_string(sqlite3_column_int64(st, c)) + ':';
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(st, blobColumn));
            rows.push_back(row + std::string(blob, size_t(sqlite3_column_bytes(st, blobColumn))));
        }
        sqlite3_finalize(st);
        return rows;
    };
    std::vector<std::vector<std::string>> triples, quads;
    for (const int threads : {1, 3}) {
        const QString path = dir.filePath(QStringLiteral("threads%1.db").arg(threads));
        {
            DbTest::SqliteFile file(path);
            file.exec("CREATE TABLE maindata(subject TEXT, htm TEXT, content TEXT, date TEXT)");
            file.exec("BEGIN");
            uint64_t random = 12345;
            for (const qint64 base : {qint64(0), qint64(65536), qint64(3 * 65536)}) {
                for (int i = 0; i < 1000; ++i) {
                    const int alphabet = i % 2 ? 12 : 40;
                    QString text;
                    for (int c = 0; c < 150; ++c) {
                        random = random * 6364136223846793005ull + 1442695040888963407ull;
                        text += QChar(char16_t(0x4E00 + 7 * int((random >> 33) % uint64_t(alphabet))));
                    }
                    file.insertText("INSERT INTO maindata(rowid, subject, htm, content, date) VALUES (?1, ?2, ?2, ?3, ?4)",
                                    base + i + 1, "doc", text.toUtf8().constData(), "2001-01-01", nullptr, 3);
                }
            }
            file.exec("COMMIT");
            ASSERT_TRUE(ContentIndex::build(file.handle(), {}, 0, threads, 3));
        }
        triples.push_back(tableOf(path, "SELECT key, sets FROM orvanta_index_triples ORDER BY key"));
        for (auto& row : tableOf(path, "SELECT key, sets FROM orvanta_index_triples_packed ORDER BY key"))
            triples.back().push_back(row);
        quads.push_back(tableOf(path, "SELECT quad, run, sets FROM orvanta_index_quads ORDER BY quad, run"));
    }
    ASSERT_GT(triplesStored(dir.filePath(QStringLiteral("threads1.db"))), 50000);
    ASSERT_GT(quads[0].size(), 10000u);
    EXPECT_TRUE(triples[0] == triples[1]) << triples[0].size() << " and " << triples[1].size() << " triples' rows";
    EXPECT_TRUE(quads[0] == quads[1]) << quads[0].size() << " and " << quads[1].size() << " runs of four's rows";
}
