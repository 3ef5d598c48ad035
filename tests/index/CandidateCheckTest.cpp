// Many candidates are read on two threads, each through its own connection:
// the rows are the scan's, and a document that cannot be read on either
// thread is never passed over in silence, whether pages are read through
// the map or copied (the second connection reads as the first).
#include "platform/Error.h"
#include "platform/collection/Connection.h"
#include "platform/collection/CollectionLayout.h"
#include "platform/collection/Database.h"
#include "platform/collection/PageChecksums.h"
#include "platform/index/CandidateCheck.h"
#include "platform/index/ContentIndex.h"
#include "search/core/QueryComposer.h"

#include "db/DbTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Orvanta;

namespace {

constexpr int Rows = 40000;

// Rows 5k hold 甲乙戊 and rows 5k + 1 戊乙甲: 16,000 documents hold both 甲
// and 戊 (candidates for 甲%戊, none of them sure), 8,000 match; the rest
// hold 丙丁.
enum class Kind { Plain, Checksums, Utf16, MixedTypes };
void writeCollection(const QString& path, Kind kind)
{
    // With checksums: pages that carry them, as orvanta-build writes them.
    DbTest::SqliteFile file(path, kind == Kind::Checksums ? PageChecksums::vfsName() : nullptr);
    file.exec("PRAGMA page_size = 4096");
    // Texts stored as UTF-16: another program's SQLite file.
    if (kind == Kind::Utf16)
        file.exec("PRAGMA encoding = 'UTF-16le'");
    if (kind == Kind::Checksums)
        ASSERT_TRUE(PageChecksums::prepareEmpty(file.handle(), CollectionLayout::BuiltApplicationId));
    file.exec("CREATE TABLE maindata(subject TEXT, htm TEXT, content TEXT, date TEXT)");
    file.exec("BEGIN");
    for (int i = 0; i < Rows; ++i) {
        const char* content = i % 5 == 0 ? "甲乙戊" : i % 5 == 1 ? "戊乙甲" : "丙丁";
        const QByteArray subject = "doc" + QByteArray::number(i);
        file.insertText("INSERT INTO maindata(rowid, subject, htm, content, date) VALUES (?1, ?2, ?2, ?3, ?4)", i + 1,
                        subject.constData(), content, i % 7 ? "2001-01-01" : "1999-01-01", nullptr, 3);
    }
    file.exec("COMMIT");
    // Contents of other types among the texts: blobs of the same bytes,
    // some with a text after the words (so that they match), empty texts
    // and blobs, NULL and numbers.
    if (kind == Kind::MixedTypes)
        file.exec("UPDATE maindata SET content = CASE rowid % 13 WHEN 0 THEN CAST(content AS BLOB) "
                  "WHEN 1 THEN CAST(content || '甲戊' AS BLOB) WHEN 2 THEN '' WHEN 3 THEN x'' WHEN 4 THEN NULL "
                  "WHEN 5 THEN 12345 WHEN 6 THEN 1.5 ELSE content END");
    ASSERT_TRUE(ContentIndex::build(file.handle()));
}

class CandidateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("jst.mdb"));
        writeCollection(path, Kind::Plain);
    }
    void TearDown() override
    {
        Database::setPageReading(Database::PageReading::Mapped);
        Database::setContentIndexUse(true);
        Database::dropSharedCopies();
    }
    // The cells of a search, one string per row; throws Orvanta::Error.
    QStringList rowsOf(const QString& query, bool index) { return rowsOf(query, index, path); }
    QStringList rowsOf(const QString& query, bool index, const QString& file)
    {
        Database::dropSharedCopies();
        Connection c;
        c.open(DbTest::connectionStringFor(file));
        EXPECT_TRUE(c.database()->usesContentIndex());
        Database::setContentIndexUse(index);
        const auto table = c.database()->execute(composeQuery(query).sql);
        Database::setContentIndexUse(true);
        QStringList out;
        for (qsizetype r = 0; r < table->rowCount(); ++r)
            out << table->cellText(r, 0) + QLatin1Char('|') + table->cellText(r, 1);
        return out;
    }
    // The leaf pages of maindata in `file`, in order (and so in rowid order).
    static std::vector<qint64> leafPages(const QString& file)
    {
        DbTest::SqliteFile probe(file);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(probe.handle(),
                           "SELECT pageno FROM dbstat WHERE name = 'maindata' AND pagetype = 'leaf' ORDER BY pageno",
                           -1, &st, nullptr);
        std::vector<qint64> pages;
        while (st && sqlite3_step(st) == SQLITE_ROW)
            pages.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        return pages;
    }
    static void overwrite(const QString& file, const QByteArray& bytes)
    {
        Database::dropSharedCopies();
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    QTemporaryDir dir;
    QString path;
};

constexpr Database::PageReading Readings[] = {Database::PageReading::Mapped, Database::PageReading::Copied};
const char* nameOf(Database::PageReading r)
{
    return r == Database::PageReading::Mapped ? "mapped" : "copied";
}

} // namespace

TEST_F(CandidateCheck, ManyCandidatesGiveTheScansRows)
{
    static_assert(Rows / 5 * 2 >= IndexedSearch::CheckedOnTwoThreads, "enough candidates for two threads");
    const std::pair<const char*, qsizetype> cases[] = {
        {"甲%戊", 8000}, {"戊%甲", 8000}, {"甲%戊 乙", 8000}, {"+甲%戊 丙丁", 32000}, {"甲%戊 -乙", 0}, {"甲_戊", 8000},
    };
    for (const Database::PageReading reading : Readings) {
        Database::setPageReading(reading);
        for (const auto& [query, rows] : cases) {
            SCOPED_TRACE(std::string(query) + ", " + nameOf(reading));
            const QStringList scanned = rowsOf(QString::fromUtf8(query), false);
            EXPECT_EQ(scanned.size(), rows);
            EXPECT_EQ(rowsOf(QString::fromUtf8(query), true), scanned);
        }
    }
}

// Texts stored as UTF-16 reach our LIKE as UTF-8 on both threads, as they
// do in the scan.
TEST_F(CandidateCheck, TextsStoredAsUtf16GiveTheScansRows)
{
    const QString utf16 = dir.filePath(QStringLiteral("utf16.mdb"));
    writeCollection(utf16, Kind::Utf16);
    for (const char* query : {"甲%戊", "+甲%戊 丙丁"}) {
        SCOPED_TRACE(query);
        const QStringList scanned = rowsOf(QString::fromUtf8(query), false, utf16);
        EXPECT_GE(scanned.size(), 8000);
        const QStringList indexed = rowsOf(QString::fromUtf8(query), true, utf16);
        ASSERT_EQ(indexed.size(), scanned.size());
        EXPECT_EQ(indexed, scanned);
    }
}

// Contents that are blobs, empty, NULL or numbers among the texts, on both
// threads: the rows are the scan's.
TEST_F(CandidateCheck, ContentsOfEveryTypeGiveTheScansRows)
{
    const QString mixed = dir.filePath(QStringLiteral("mixed.mdb"));
    writeCollection(mixed, Kind::MixedTypes);
    for (const Database::PageReading reading : Readings) {
        Database::setPageReading(reading);
        for (const char* query : {"甲%戊", "戊%甲", "+甲%戊 丙丁", "甲_戊"}) {
            SCOPED_TRACE(std::string(query) + ", " + nameOf(reading));
            const QStringList scanned = rowsOf(QString::fromUtf8(query), false, mixed);
            EXPECT_GE(scanned.size(), 5000);
            const QStringList indexed = rowsOf(QString::fromUtf8(query), true, mixed);
            ASSERT_EQ(indexed.size(), scanned.size());
            EXPECT_EQ(indexed, scanned);
        }
    }
}
// A zeroed page of the rows in the later half, which the second thread
// reads: the search fails or gives the rows of the intact file, never fewer
// or more.
TEST_F(CandidateCheck, AnUnreadablePageOnEitherThreadIsNotPassedOver)
{
    const QString query = QStringLiteral("甲%戊");
    const QStringList expected = rowsOf(query, false);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    // Pages of the rows at a quarter and at three quarters of the table.
    const std::vector<qint64> leaves = leafPages(path);
    ASSERT_FALSE(leaves.empty());
    const qint64 pages[] = {leaves[leaves.size() / 4], leaves[leaves.size() * 3 / 4]};
    for (const auto& [page, reading] : {std::pair(pages[0], Readings[0]), std::pair(pages[1], Readings[0]),
                                        std::pair(pages[0], Readings[1]), std::pair(pages[1], Readings[1])}) {
        SCOPED_TRACE(testing::Message() << page << ", " << nameOf(reading));
        Database::setPageReading(reading);
        ASSERT_GT(page, 1);
        QByteArray bytes = good;
        bytes.replace((page - 1) * 4096, 4096, QByteArray(4096, '\0'));
        overwrite(path, bytes);
        try {
            EXPECT_EQ(rowsOf(query, true), expected);
            ADD_FAILURE() << "a zeroed page of the rows was read as if it held none";
        } catch (const Error&) {
            // Refused, as it must be.
        }
    }
}

// A bit flipped in a text, on a page that carries a checksum, in either
// thread's half: the search is refused, never answered from the rotten text
// (without the checksum the row would silently drop out: 戊 becomes 戋).
TEST_F(CandidateCheck, ARottenTextOnEitherThreadIsRefused)
{
    const QString checked = dir.filePath(QStringLiteral("checked.mdb"));
    writeCollection(checked, Kind::Checksums);
    const QString query = QStringLiteral("甲%戊");
    ASSERT_EQ(rowsOf(query, false, checked).size(), 8000);
    QFile f(checked);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    const std::vector<qint64> leaves = leafPages(checked);
    ASSERT_FALSE(leaves.empty());
    for (const auto& [quarter, reading] : {std::pair(1, Readings[0]), std::pair(3, Readings[0]),
                                           std::pair(1, Readings[1]), std::pair(3, Readings[1])}) {
        const qint64 page = leaves[leaves.size() * size_t(quarter) / 4];
        SCOPED_TRACE(testing::Message() << "page " << page << ", " << nameOf(reading));
        QByteArray bytes = good;
        const qsizetype at = bytes.indexOf("甲乙戊", (page - 1) * 4096);
        ASSERT_GE(at, (page - 1) * 4096);
        ASSERT_LT(at, page * 4096);
        bytes[at + 8] = char(bytes[at + 8] ^ 0x01);
        overwrite(checked, bytes);
        Database::setPageReading(reading);
        EXPECT_THROW(rowsOf(query, true, checked), Error);
    }
}
