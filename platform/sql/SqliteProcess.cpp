/*
 * Turns off SQLite's process-wide memory count before its first use.
 */
#include "platform/sql/SqliteProcess.h"

#include <sqlite3.h>

namespace Orvanta::Sqlite {

bool configureProcess()
{
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}

} // namespace Orvanta::Sqlite
