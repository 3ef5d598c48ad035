// SQLite's settings for the whole process, which it takes only before its
// first use: each program calls configureProcess() first thing in main().
//
// One setting for now: SQLite's count of the memory it holds is turned off.
// That count takes a lock shared by every connection of the process on each
// allocation and each release, and a search that checks many documents on
// two threads, each through its own connection, allocates for every document
// it reads: with the count on, the two threads spent much of their time
// waiting for each other (758 waits in the kernel for one search of 人%參 on
// 140,000 documents). Nothing of ours reads the count (sqlite3_status(),
// sqlite3_memory_used(), a soft heap limit).
#pragma once

namespace Orvanta::Sqlite {

// False when SQLite was already in use, and the settings could not be made;
// everything works as before then, only slower.
bool configureProcess();

} // namespace Orvanta::Sqlite
