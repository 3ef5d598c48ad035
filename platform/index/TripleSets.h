// The stored form of the content index's sets of three characters, and its
// reading. A run's set of a triple is stored beside the documents of both
// its pairs (RelativeSets.h): that keeps the triples to a few bytes where
// explicit sets would double the index, and the answer stays exact. A
// triple that occurs nowhere in a run has no row there, and a triple with a
// pair below the index's floor (ContentIndex.h) has no row at all: its words
// are narrowed by its pairs instead.
//
// Gathering writes explicit sets into temp.orvanta_index_triples_gathered (a
// table of the connection's temporary database, so that the collection's file
// keeps no free pages of it); encode() then writes orvanta_index_triples (key
// as ContentIndex::storedKey, payload = RelativeSets' form behind the
// checksum), or, for a set of fewer than 256 bytes, a block of
// orvanta_index_triples_packed (PackedSets.h). It reads each pair's set of
// the run from orvanta_index_grams and the rare pairs' gathered table.
// The gathered sets stay until dropGathered(): the runs of four are stored
// beside them (QuadSets.h).
#pragma once

#include "platform/index/FrequentTriples.h"
#include "platform/index/PostingSet.h"
#include "platform/sql/StatementCache.h"

#include <cstdint>

struct sqlite3;

namespace Orvanta::TripleSets {

// Creates the table gathering writes into (after dropping both).
void createGatheredTable(sqlite3* db);
void dropGathered(sqlite3* db);
void drop(sqlite3* db);
// Turns the gathered sets into the stored ones (gathering takes only the
// triples whose two pairs reach the floor, FrequentPairs.h), and returns
// the triples in at least `floor` documents, all runs together, on
// `threads` threads. Throws Orvanta::Error.
FrequentTriples encode(sqlite3* db, uint32_t floor, int threads = 1);

// The documents of the triple `gram` (ContentIndex::trigram) given the
// documents holding both of its pairs, through the statements of
// `statements`; throws ContentIndex::Unusable.
PostingSet read(Sqlite::StatementCache& statements, uint64_t gram, const PostingSet& bothPairs);

} // namespace Orvanta::TripleSets
