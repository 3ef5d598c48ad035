// Reading the documents the index could not settle, and keeping those whose
// content our LIKE accepts: a word of five characters or more, a word with
// "%" or "_", a word whose runs have no sets.
//
// Many candidates mean most pages of the file, and the first read of each
// page in a connection costs its checksum (PageChecksums.h), which is most
// of such a search. So from CheckedOnTwoThreads candidates on, the later half
// (by rowid, and so mostly on pages of its own) is read on a second thread
// through a connection of its own to the same file, opened read-only with
// the same VFS, reading pages mapped or copied as the first connection does.
// Where no such connection can be opened (a database in memory, a
// transaction under way whose rows another connection would not see),
// everything is read on the caller's thread. The rows are the same either
// way.
#pragma once

#include "platform/index/PostingSet.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace Orvanta::IndexedSearch {

constexpr uint64_t CheckedOnTwoThreads = 8192;

// Keeps the candidates whose content our LIKE accepts: all of the patterns
// (each "%word%" as composed), or any. Throws ContentIndex::Unusable when a
// document cannot be read.
void narrow(sqlite3* db, PostingSet& candidates, std::vector<std::string> patterns, bool all, bool variants);

} // namespace Orvanta::IndexedSearch
