// Rare sets packed many to a row: a collection of three runs of rowids whose
// pairs are frequent in one run and rare in the others, so that one gram's
// sets lie in both tables and in many blocks. Searches must give the scan's
// rows; a damaged block, however well its checksum matches, must end in the
// scan's rows too, never in other rows.
#include "platform/collection/Connection.h"
#include "platform/collection/Database.h"
#include "platform/index/ContentIndex.h"
#include "platform/index/IndexStorage.h"
#include "platform/index/PackedSets.h"

#include "db/DbTestSupport.h"
#include "index/SameRows.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Orvanta;
using namespace Orvanta::IndexTest;

namespace {

// 120 characters, so that most pairs are rare.
QChar letter(unsigned n)
{
    return QChar(char16_t(0x4E00 + 3 * (n % 120)));
}

class PackedSetsIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("jst.mdb"));
        write();
    }
    void TearDown() override { Database::dropSharedCopies(); }

    // Run 0 holds 甘草 in 300 documents (a row of its own), runs 1 and 2 in a
    // few (packed).
    void write()
    {
        static_assert(Orvanta::PackedSets::PackedBelow < 300, "甘草 must keep a row of its own in run 0");
        QFile::remove(path);
        Database::dropSharedCopies();
        DbTest::SqliteFile file(path);
        file.exec("CREATE TABLE maindata(subject TEXT, htm TEXT, content TEXT, date TEXT)");
        file.exec("BEGIN");
        std::mt19937 rng(7);
        const auto add = [&](qint64 rowid, bool licorice) {
            QString text;
            for (int i = 0; i < 40; ++i)
                text += letter(rng());
            if (licorice)
                text.insert(int(rng() % 40), QStringLiteral("甘草"));
            const QByteArray utf8 = text.toUtf8();
            const QByteArray date = "2001-02-" + QByteArray::number(10 + rowid % 15) + " 00:00:00";
            file.insertText("INSERT INTO maindata(rowid, subject, htm, content, date) VALUES (?1, ?2, ?2, ?3, ?4)",
                            rowid, ("doc" + QByteArray::number(rowid)).constData(), utf8.constData(),
                            date.constData(), nullptr, 3);
            texts.push_back(text);
        };
        for (qint64 r = 1; r <= 300; ++r)
            add(r, true);
        for (qint64 r = 65536; r < 65536 + 40; ++r)
            add(r, r % 8 == 0);
        for (qint64 r = 131072 + 5; r < 131072 + 25; ++r)
            add(r, r % 5 == 0);
        file.exec("COMMIT");
        ASSERT_TRUE(ContentIndex::build(file.handle(), {}, 0, 1, 2));
    }

    Connection open()
    {
        Connection c;
        c.open(DbTest::connectionStringFor(path));
        return c;
    }

    // Words cut from the texts (one to four characters), alone and in
    // pairs, with and without "+", "-" and "%".
    QStringList queries(int count) const
    {
        std::mt19937 rng(11);
        QStringList out = {QStringLiteral("甘草"), QStringLiteral("+甘草 草甘"), QStringLiteral("甘%草")};
        const auto word = [&] {
            const QString& text = texts[rng() % texts.size()];
            const int length = 1 + int(rng() % 4);
            return text.mid(int(rng() % unsigned(text.size() - length)), length);
        };
        const QStringList starts = {QString(), QStringLiteral("+"), QStringLiteral("-")};
        while (out.size() < count) {
            QString q = starts[int(rng() % 3)] + word();
            if (rng() % 2)
                q += QStringLiteral(" ") + word();
            if (rng() % 7 == 0)
                q.insert(q.size() / 2, QLatin1Char('%'));
            out << q;
        }
        return out;
    }

    // The packed table's rows: key and blob.
    std::vector<std::pair<qint64, QByteArray>> blocks()
    {
        DbTest::SqliteFile file(path);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(file.handle(), "SELECT key, sets FROM orvanta_index_packed ORDER BY key", -1, &st,
                                     nullptr),
                  SQLITE_OK);
        std::vector<std::pair<qint64, QByteArray>> out;
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(sqlite3_column_int64(st, 0),
                             QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 1)), sqlite3_column_bytes(st, 1)));
        sqlite3_finalize(st);
        return out;
    }

    qint64 count(const char* sql)
    {
        DbTest::SqliteFile file(path);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(file.handle(), sql, -1, &st, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
        const qint64 n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    }

    QTemporaryDir dir;
    QString path;
    std::vector<QString> texts;
};

uint64_t licoriceKey(uint32_t run)
{
    return ContentIndex::storedKey(ContentIndex::bigram(U'甘', U'草'), run);
}

// A block's blob for `payload` under `key`, its checksum right.
QByteArray blockBlob(qint64 key, const QByteArray& payload)
{
    unsigned char keyBytes[8];
    for (int i = 0; i < 8; ++i)
        keyBytes[i] = static_cast<unsigned char>(uint64_t(key) >> (8 * i));
    const uint32_t sum = IndexStorage::checksum(payload.constData(), size_t(payload.size()),
                                                IndexStorage::checksum(keyBytes, sizeof keyBytes));
    std::string blob;
    IndexStorage::appendLittleEndian32(blob, sum);
    return QByteArray::fromStdString(blob) + payload;
}

QByteArray leb128(uint32_t value)
{
    std::string out;
    IndexStorage::appendLeb128(out, value);
    return QByteArray::fromStdString(out);
}

// Where the parts of one set of a block lie in its payload: the head
// (with the run, if one follows), the number after it (a document or a
// length), and the stored form of a set of more than one document.
struct Parts {
    qsizetype head = 0, number = 0, set = 0, end = 0;
    uint64_t headValue = 0;
    bool single = false;
    qint64 key = 0; // the set's stored key
};

uint64_t readWide(const QByteArray& b, qsizetype& at)
{
    uint64_t value = 0;
    for (int shift = 0; at < b.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(b[at++]);
        value |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            break;
    }
    return value;
}

std::vector<Parts> partsOf(const QByteArray& payload, qint64 rowKey = 0)
{
    std::vector<Parts> out;
    uint64_t gram = uint64_t(rowKey) >> 16, run = uint64_t(rowKey) & 0xFFFF;
    for (qsizetype at = 0; at < payload.size();) {
        Parts p;
        p.head = at;
        p.headValue = readWide(payload, at);
        p.single = p.headValue & 1;
        if (!out.empty())
            run = (p.headValue & 2) ? readWide(payload, at) : 0;
        gram += p.headValue >> 2;
        p.key = qint64((gram << 16) | run);
        p.number = at;
        const uint64_t number = readWide(payload, at);
        p.set = at;
        if (!p.single)
            at += qsizetype(number);
        p.end = at;
        out.push_back(p);
    }
    return out;
}

// The first set of a payload of more than one document.
Parts firstListed(const QByteArray& payload, qint64 rowKey = 0)
{
    for (const Parts& p : partsOf(payload, rowKey)) {
        if (!p.single)
            return p;
    }
    ADD_FAILURE() << "no set of more than one document in the block";
    return {};
}

// The word a stored key of a character or a pair stands for.
QString wordOfKey(qint64 key)
{
    const uint64_t gram = uint64_t(key) >> 16;
    if (gram < (uint64_t(1) << 21)) {
        const char32_t c = char32_t(gram);
        return QString::fromUcs4(&c, 1);
    }
    const char32_t chars[2] = {char32_t((gram >> 21) - 1), char32_t(gram & 0x1FFFFF)};
    return QString::fromUcs4(chars, 2);
}

} // namespace

TEST_F(PackedSetsIndex, SetsInBothTablesAndManyBlocksGiveTheScansRows)
{
    // 甘草 has a row of its own in run 0 and packed sets in runs 1 and 2.
    EXPECT_EQ(count(("SELECT count(*) FROM orvanta_index_grams WHERE key = " + std::to_string(licoriceKey(0))).c_str()), 1);
    {
        DbTest::SqliteFile file(path);
        std::vector<uint64_t> packed;
        Orvanta::PackedSets::forEach(file.handle(), [&](uint64_t key, std::string_view) {
            if (key >> 16 == licoriceKey(0) >> 16)
                packed.push_back(key);
        });
        EXPECT_EQ(packed, (std::vector<uint64_t>{licoriceKey(1), licoriceKey(2)}));
    }
    EXPECT_GE(blocks().size(), 5u);
    Connection c = open();
    ASSERT_TRUE(c.database()->usesContentIndex());
    EXPECT_GT(expectSameRows(c, queries(600)), 1000);
    EXPECT_TRUE(c.database()->usesContentIndex());
}

TEST_F(PackedSetsIndex, DamagedSetsFallBackToTheScan)
{
    // Each damage rewrites a block amid the pairs (`payload` without its
    // checksum), under a checksum that matches unless said otherwise, or
    // changes the tables through SQL.
    struct Case {
        const char* what;
        std::function<QByteArray(const QByteArray& payload)> rewrite; // null: `sql`
        const char* sql = nullptr;
    };
    // The second set's head (with its run) replaced; its own number and set kept.
    const auto newHead = [](const QByteArray& p, uint64_t head, const QByteArray& run = {}) {
        const Parts second = partsOf(p).at(1);
        return p.left(second.head) + leb128(uint32_t(head | (second.headValue & 1))) + run + p.mid(second.number);
    };
    // The block rewritten, and the set whose bytes a case damaged (0: none):
    // a search reads a set's bytes only when it asks for its gram.
    qint64 damagedBlock = 0, damagedSet = 0;
    const Case cases[] = {
        {"cut short", [](const QByteArray& p) { return p.left(p.size() - 1); }},
        {"no sets at all", [](const QByteArray&) { return QByteArray(); }},
        {"a set longer than the block",
         [](const QByteArray& p) {
             const Parts first = firstListed(p);
             return p.left(first.number) + leb128(uint32_t(p.size())) + p.mid(first.set);
         }},
        {"a head in more bytes than it needs",
         [](const QByteArray& p) {
             const Parts first = partsOf(p).at(0);
             QByteArray longer = p.left(first.number);
             longer.back() = char(longer.back() | 0x80);
             return longer + QByteArray(1, '\0') + p.mid(first.number);
         }},
        {"a set not well-formed",
         [&](const QByteArray& p) {
             const Parts first = firstListed(p, damagedBlock);
             damagedSet = first.key;
             QByteArray out = p;
             out.replace(first.set, first.end - first.set, QByteArray(first.end - first.set, char(0xFF)));
             return out;
         }},
        {"a document beyond its run",
         [](const QByteArray& p) {
             for (const Parts& part : partsOf(p)) {
                 if (part.single)
                     return p.left(part.number) + leb128(70000) + p.mid(part.end);
             }
             ADD_FAILURE() << "no set of one document in the block";
             return p;
         }},
        {"the first set's key not the row's",
         [](const QByteArray& p) {
             const Parts first = partsOf(p).at(0);
             return p.left(first.head) + leb128(uint32_t((1 << 2) | (first.headValue & 1))) + p.mid(first.number);
         }},
        {"the second set's key the first one's", [&](const QByteArray& p) { return newHead(p, 0); }},
        {"a run flagged yet 0", [&](const QByteArray& p) { return newHead(p, (1 << 2) | 2, leb128(0)); }},
        {"a run beyond 65,535", [&](const QByteArray& p) { return newHead(p, 2, leb128(70000)); }},
        {"the right payload behind a wrong checksum", nullptr,
         "UPDATE orvanta_index_packed SET sets = x'00000000' || substr(sets, 5) WHERE key = ?1"},
        {"the block moved to the next key", nullptr, "UPDATE orvanta_index_packed SET key = key + 1 WHERE key = ?1"},
        {"zeroed", nullptr, "UPDATE orvanta_index_packed SET sets = zeroblob(length(sets)) WHERE key = ?1"},
        {"a row of the gram table zeroed", nullptr, "UPDATE orvanta_index_grams SET sets = zeroblob(length(sets))"},
        {"a row of the gram table cut", nullptr, "UPDATE orvanta_index_grams SET sets = substr(sets, 1, length(sets) / 2)"},
        {"a row of the gram table behind a wrong checksum", nullptr,
         "UPDATE orvanta_index_grams SET sets = x'00000000' || substr(sets, 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write();
        const auto all = blocks();
        const auto [key, blob] = all.at(all.size() / 2);
        damagedBlock = key;
        damagedSet = 0;
        {
            DbTest::SqliteFile file(path);
            sqlite3_stmt* st = nullptr;
            if (c.rewrite) {
                ASSERT_EQ(sqlite3_prepare_v2(file.handle(), "UPDATE orvanta_index_packed SET sets = ?2 WHERE key = ?1",
                                             -1, &st, nullptr),
                          SQLITE_OK);
                const QByteArray damaged = blockBlob(key, c.rewrite(blob.mid(4)));
                sqlite3_bind_blob(st, 2, damaged.constData(), int(damaged.size()), SQLITE_TRANSIENT);
            } else {
                ASSERT_EQ(sqlite3_prepare_v2(file.handle(), c.sql, -1, &st, nullptr), SQLITE_OK);
            }
            if (sqlite3_bind_parameter_count(st) >= 1)
                sqlite3_bind_int64(st, 1, key);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            EXPECT_GE(sqlite3_changes(file.handle()), 1);
            sqlite3_finalize(st);
        }
        Database::dropSharedCopies();
        Connection connection = open();
        // The block's first word reads it from its start; 甘草 reads the
        // gram table's row.
        const QString word = wordOfKey(key);
        QStringList queries = {word, QStringLiteral("甘草"), QStringLiteral("+") + word + QStringLiteral(" 甘草"),
                               word + QStringLiteral("%甘")};
        if (damagedSet)
            queries << wordOfKey(damagedSet);
        expectSameRows(connection, queries);
        EXPECT_FALSE(connection.database()->usesContentIndex());
    }
}
