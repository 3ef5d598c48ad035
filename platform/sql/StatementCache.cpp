#include "platform/sql/StatementCache.h"

#include <sqlite3.h>

#include <utility>

namespace Orvanta::Sqlite {

StatementCache::~StatementCache()
{
    for (const auto& [sql, statement] : m_idle)
        sqlite3_finalize(statement);
}

StatementCache::Use StatementCache::use(const std::string& sql)
{
    if (const auto idle = m_idle.find(sql); idle != m_idle.end()) {
        sqlite3_stmt* statement = idle->second;
        m_idle.erase(idle);
        return Use(this, sql, statement);
    }
    sqlite3_stmt* statement = nullptr;
    // Kept for many runs: SQLite may then plan it for that.
    if (sqlite3_prepare_v3(m_db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    return Use(this, sql, statement);
}

void StatementCache::giveBack(std::string sql, sqlite3_stmt* statement)
{
    // Reset, it holds no read of the file open and no page of it.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    try {
        m_idle.emplace(std::move(sql), statement);
    } catch (...) {
        sqlite3_finalize(statement);
    }
}

StatementCache::Use::Use(Use&& other) noexcept
    : m_cache(other.m_cache), m_sql(std::move(other.m_sql)), m_statement(std::exchange(other.m_statement, nullptr))
{
}

StatementCache::Use::~Use()
{
    if (m_statement)
        m_cache->giveBack(std::move(m_sql), m_statement);
}

} // namespace Orvanta::Sqlite
