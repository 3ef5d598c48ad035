// Statements of one connection, prepared once and run again. A search looks
// up a dozen or more grams, triples and title chunks through the same few
// statements, and preparing one (SQLite parses and plans it each time) took
// longer than running it: on 140,000 documents, a search of two words of
// three characters spent about a tenth of its time preparing statements.
//
//   Sqlite::StatementCache cache(db);
//   {
//       auto st = cache.use("SELECT sets FROM main.t WHERE key = ?1");
//       if (!st) ...;                     // it does not prepare
//       sqlite3_bind_int64(st.get(), 1, key);
//       while (sqlite3_step(st.get()) == SQLITE_ROW) ...
//   }                                     // reset, bindings cleared, kept
//
// A statement in use is not handed out again: a second use of the same text
// at the same time gets a statement of its own, kept after it too. Like its
// connection, a cache serves one thread at a time; it must go before the
// connection closes.
#pragma once

#include <map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Orvanta::Sqlite {

class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : m_db(db) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    sqlite3* db() const { return m_db; }

    // One use of a statement: reset, its bindings cleared and given back to
    // the cache when it ends.
    class Use {
    public:
        Use(Use&& other) noexcept;
        Use& operator=(Use&&) = delete;
        ~Use();
        sqlite3_stmt* get() const { return m_statement; }
        explicit operator bool() const { return m_statement != nullptr; }

    private:
        friend class StatementCache;
        Use(StatementCache* cache, std::string sql, sqlite3_stmt* statement)
            : m_cache(cache), m_sql(std::move(sql)), m_statement(statement)
        {
        }
        StatementCache* m_cache;
        std::string m_sql;
        sqlite3_stmt* m_statement;
    };

    // The statement for `sql`: one kept idle, or prepared now. Holds nullptr
    // when it does not prepare (a table that is not there, say).
    Use use(const std::string& sql);

private:
    void giveBack(std::string sql, sqlite3_stmt* statement);

    sqlite3* m_db;
    std::multimap<std::string, sqlite3_stmt*> m_idle;
};

} // namespace Orvanta::Sqlite
