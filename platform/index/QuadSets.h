// The stored form of the content index's sets of four characters, and its
// reading: as the triples beside their pairs (TripleSets.h), a run of four's
// set of a run of rowids is stored beside the documents of both its triples
// (RelativeSets.h). Only runs of four whose two triples are together in at
// least the index's floor of documents have rows (gathering takes those
// whose triples are each in that many, FrequentTriples.h); a word of four
// characters whose triples are together in fewer is narrowed by them and
// read, which is quick.
//
// A run of four has 64 bits of characters, so its key is two columns,
// (quad, run), in a table without rowids. Gathering writes explicit sets
// into temp.orvanta_index_quads_gathered; encode() reads each triple's
// explicit set of the run from temp.orvanta_index_triples_gathered, writes
// orvanta_index_quads (payload = RelativeSets' form behind the checksum) and
// drops its gathered table.
#pragma once

#include "platform/index/PostingSet.h"
#include "platform/sql/StatementCache.h"

#include <cstdint>

struct sqlite3;

namespace Orvanta::QuadSets {

// Creates the table gathering writes into (after dropping both).
void createGatheredTable(sqlite3* db);
void drop(sqlite3* db);
// Turns the gathered sets into the stored ones, of the runs of four whose
// triples are together in at least `floor` documents, all runs of rowids
// together, on `threads` threads. Throws Orvanta::Error.
void encode(sqlite3* db, uint32_t floor, int threads = 1);

// The documents of the run of four `quad` (ContentIndex::quadgram) given
// the documents holding both of its triples, through the statements of
// `statements`; throws ContentIndex::Unusable.
PostingSet read(Sqlite::StatementCache& statements, uint64_t quad, const PostingSet& bothTriples);

} // namespace Orvanta::QuadSets
