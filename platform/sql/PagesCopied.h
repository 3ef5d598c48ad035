// Reading a connection's pages with read() into a small cache instead of
// through the memory map. For a connection that reads each page once: a
// process that searches once, or the second connection a search opens to
// check its candidates. What the first touch of a mapped page costs
// depends on how the kernel holds the file: on one virtual machine about
// four times a read of it (56 against 14 us for a page of 64 KB), on
// another, whose kernel keeps file pages in large folios, a little less
// than a read. Copied pages lose little where the map is cheap and gain
// much where it is dear. A window's own connection keeps the map: its later
// searches read mapped pages again at no cost. Page checks are the VFS's
// and apply either way.
#pragma once

struct sqlite3;

namespace Orvanta::Sqlite {

// Sets `db` to read copied pages; a database in memory is left as it is.
// False when the settings could not be made.
bool readPagesCopied(sqlite3* db);

} // namespace Orvanta::Sqlite
