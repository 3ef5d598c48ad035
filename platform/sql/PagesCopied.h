// Reading a connection's pages with read() into a small cache instead of
// through the memory map. For a connection that reads each page once: a
// process that searches once, or the second connection a search opens to
// check its candidates. On a virtual machine the first touch of a mapped
// page costs about four times a read of it (56 against 14 us for a page of
// 64 KB). A window's own connection keeps the map: its later searches read
// mapped pages again at no cost. Page checks are the VFS's and apply either
// way.
#pragma once

struct sqlite3;

namespace Orvanta::Sqlite {

// Sets `db` to read copied pages; a database in memory is left as it is.
// False when the settings could not be made.
bool readPagesCopied(sqlite3* db);

} // namespace Orvanta::Sqlite
