#include "platform/sql/PagesCopied.h"

#include <sqlite3.h>

namespace Orvanta::Sqlite {

bool readPagesCopied(sqlite3* db)
{
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file)
        return true;
    // A few pages: each read goes into a buffer given up by an earlier one,
    // not into memory the process touches for the first time.
    return sqlite3_exec(db, "PRAGMA mmap_size=0; PRAGMA cache_size=-1024", nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace Orvanta::Sqlite
