// The sets of rare characters and pairs, many to a row. Real text has a
// great many pairs in one to three documents (399,389 rows of characters and
// pairs in the 14,812 documents of tcm-sample, 196,440 of them a single
// document): stored a row each, a set of one document took its 3 bytes, a
// 4-byte checksum and about 18 bytes of the b-tree's own (key, cell, pointer),
// and the index was larger than the content. So a run's set in fewer than
// PackedBelow documents is stored in a block of its neighbours by key, in
// orvanta_index_packed; sets at or above it keep rows of their own in
// orvanta_index_grams. A gram's sets of one run are in one table or the
// other, never both.
//
// A block's row key is the stored key (ContentIndex::storedKey) of its first
// set; its blob is a CRC-32 of the key (8 bytes, little-endian) and the
// payload, then the payload: the sets in ascending key order, each as
//   [LEB128 (gram - previous gram) << 2 | run > 0 << 1 | one document]
//   [LEB128 run, if not 0]
//   [LEB128 the document's place in its run]  for a set of one document, or
//   [LEB128 bytes] [PostingSet's stored form]  for any other
// where the first set's head is 0 or 1: its gram and run are the row key's.
// (Most collections are one run of rowids, and half the sets of real text
// are one document: such a set takes 3 or 4 bytes.)
// Blocks are cut from one pass over the sets in key order, each as long as
// sixteen fill a page of the database (4 KB for its 64 KB pages: a look-up
// reads one block, and the b-tree's bytes for each row vanish beside it),
// so they cover ranges of keys that do not overlap: a gram's sets start in the block with
// the greatest key at or below its first key, and may go on into the next.
//
// Gathering writes the small sets into temp.orvanta_index_packed_gathered
// (key = stored key, sets as orvanta_index_grams holds them); what the build
// reads of the pairs before the blocks are written (FrequentPairs.h, the
// triples' pairs in TripleSets.cpp) reads both tables through
// GatheredPairsInOrder and GatheredSetOfKey. encode() then writes the blocks
// and drops the gathered table.
#pragma once

#include "platform/index/IndexStorage.h"
#include "platform/index/PostingSet.h"
#include "platform/sql/StatementCache.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct sqlite3;

namespace Orvanta::PackedSets {

// A run's set of fewer documents than this is packed.
constexpr uint64_t PackedBelow = 256;

// While a build has gathered the characters and pairs: every set of keys
// ?1 <= key < ?2 of both tables (columns key, sets), in key order; and the
// set of the stored key ?1, from whichever table holds it.
extern const char* const GatheredPairsInOrder;
extern const char* const GatheredSetOfKey;

// Creates the table gathering writes into (after dropping both).
void createGatheredTable(sqlite3* db);
void dropGathered(sqlite3* db);
void drop(sqlite3* db);
// Writes the gathered sets in blocks into orvanta_index_packed and drops
// the gathered table. Throws Orvanta::Error.
void encode(sqlite3* db);

// Unites into `out` the packed sets of `gram` (a character or a pair), all
// runs, through the statements of `statements`; throws
// ContentIndex::Unusable.
void read(Sqlite::StatementCache& statements, uint64_t gram, PostingSet& out);

// The triples' small sets are packed the same way, in
// orvanta_index_triples_packed, by TripleSets.cpp: their keys are 64 bits
// (negative where the middle character's top bit is set, and first then),
// and a set is RelativeSets' form, never a single document.
enum class Keys { Grams, Triples };

// Writes blocks of sets handed over in ascending key order (as SQLite
// orders them) into the table of `keys`, which it creates afresh. Throws
// Orvanta::Error.
class BlockWriter {
public:
    BlockWriter(sqlite3* db, Keys keys);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    void add(uint64_t storedKey, std::string_view stored);
    void finish();

private:
    void store();

    sqlite3* m_db;
    Keys m_keys;
    IndexStorage::Statement m_insert;
    size_t m_blockBytes = 0;
    std::string m_block, m_entry;
    uint64_t m_blockKey = 0, m_rank = 0;
};

// Every packed set of `keys` in key order: its stored key and its stored
// form (for a triple, RelativeSets' form). Throws ContentIndex::Unusable for
// a block that does not read.
void forEach(sqlite3* db, const std::function<void(uint64_t storedKey, std::string_view set)>& f,
             Keys keys = Keys::Grams);

// Each packed set of `triple` (ContentIndex::trigram): its run and its
// stored form; throws ContentIndex::Unusable.
void forEachOfTriple(Sqlite::StatementCache& statements, uint64_t triple,
                     const std::function<void(uint32_t run, std::string_view stored)>& f);



} // namespace Orvanta::PackedSets
