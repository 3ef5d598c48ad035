// Reading a connection's pages with read() into a small cache instead of
// through the memory map. What the first touch of a mapped page costs
// depends on how the kernel holds the file: on one virtual machine about
// four times a read of it (56 against 14 us for a page of 64 KB), on
// another, whose kernel keeps file pages in large folios, less than a read
// (about 6 against 8 us), and there the checksum of a mapped page, hashed
// with AVX2, costs less than the copy alone. Every program now reads mapped
// pages, measured on the second; this setting stays for the benchmarks
// that compare the two (bench_index with ORVANTA_BENCH_PAGES=copied) and for
// a machine like the first. Page checks are the VFS's and apply either way.
#pragma once

struct sqlite3;

namespace Orvanta::Sqlite {

// Sets `db` to read copied pages; a database in memory is left as it is.
// False when the settings could not be made.
bool readPagesCopied(sqlite3* db);

} // namespace Orvanta::Sqlite
