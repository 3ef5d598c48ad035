// Statements kept for reuse: the same one comes back for the same text, a
// second use at once gets its own, and one given back is reset and unbound,
// so that it holds no read of the file open.
#include "platform/sql/StatementCache.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace Orvanta {
namespace {

struct Connection {
    Connection() { sqlite3_open(":memory:", &db); }
    ~Connection() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

TEST(StatementCacheTest, GivesTheSameStatementBackResetAndUnbound)
{
    Connection c;
    ASSERT_EQ(sqlite3_exec(c.db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    Sqlite::StatementCache cache(c.db);
    const std::string sql = "SELECT v FROM t WHERE k >= ?1 ORDER BY k";
    sqlite3_stmt* first = nullptr;
    {
        const auto st = cache.use(sql);
        ASSERT_TRUE(st);
        first = st.get();
        sqlite3_bind_int64(st.get(), 1, 1);
        ASSERT_EQ(sqlite3_step(st.get()), SQLITE_ROW); // left in the middle of its rows
        EXPECT_TRUE(sqlite3_stmt_busy(st.get()));
    }
    EXPECT_FALSE(sqlite3_stmt_busy(first)) << "given back without a reset";
    const auto again = cache.use(sql);
    EXPECT_EQ(again.get(), first);
    // Unbound: ?1 is NULL, and no row has k >= NULL.
    EXPECT_EQ(sqlite3_step(again.get()), SQLITE_DONE);
}

TEST(StatementCacheTest, TwoUsesAtOnceGetTwoStatements)
{
    Connection c;
    Sqlite::StatementCache cache(c.db);
    const std::string sql = "SELECT 1";
    auto outer = cache.use(sql);
    auto inner = cache.use(sql);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(inner);
    EXPECT_NE(outer.get(), inner.get());
    sqlite3_stmt* const a = outer.get();
    sqlite3_stmt* const b = inner.get();
    {
        const auto moved = std::move(inner);
        EXPECT_EQ(moved.get(), b);
    }
    // Both are kept: the next two uses at once get them again.
    { const auto done = std::move(outer); }
    const auto x = cache.use(sql);
    const auto y = cache.use(sql);
    EXPECT_TRUE((x.get() == a && y.get() == b) || (x.get() == b && y.get() == a));
}

TEST(StatementCacheTest, AStatementThatDoesNotPrepareIsNull)
{
    Connection c;
    Sqlite::StatementCache cache(c.db);
    for (const char* sql : {"SELECT x FROM missing", "SELEC 1", ""}) {
        SCOPED_TRACE(sql);
        const auto st = cache.use(sql);
        EXPECT_FALSE(st);
        EXPECT_EQ(st.get(), nullptr);
    }
    // The table made afterwards is found: failures are not kept.
    ASSERT_EQ(sqlite3_exec(c.db, "CREATE TABLE missing(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(cache.use("SELECT x FROM missing"));
}

} // namespace
} // namespace Orvanta
