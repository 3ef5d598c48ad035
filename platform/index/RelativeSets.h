// Sets stored beside the documents of their shorter runs. A run's documents
// are always among those that hold both of its shorter runs (a triple's
// among both its pairs', a run of four's among both its triples'), and in
// formulaic text nearly all of those: 桂枝湯 is in almost every document
// that holds both 桂枝 and 枝湯. So a set of one run of 65,536 rowids is
// stored as whichever is smaller: the documents themselves ('+'), or the
// documents of both shorter runs that do NOT hold it ('-'), most often none.
// Reading needs the shorter runs' sets, which a search has at hand anyway.
//
// The build reads the shorter runs' sets of a run again and again while it
// encodes: the longer runs come by their middle characters, so the sets
// around one character are wanted by all the runs around it, and
// RunSetCache keeps them.
#pragma once

#include "platform/index/IndexStorage.h"
#include "platform/index/PostingSet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

namespace Orvanta::RelativeSets {

// The payload (without its checksum) of `set`, a run's documents within
// `within`, those of both its shorter runs in that run.
std::string encode(PostingSet set, PostingSet within);

// The run's documents from a payload of encode(), given the documents of
// both shorter runs (any rowids: only those of `run` count); nullopt when
// the payload is not well-formed.
std::optional<PostingSet> decode(std::string_view payload, uint32_t run, const PostingSet& within);

// The sets of one table's keys (ContentIndex::storedKey), each read once
// while they fit: `lookup` selects the blob of key ?1. Several threads may
// ask at once: sets held are shared among them, a set not held is read under
// a lock of its own, and nothing else may use the connection meanwhile.
class RunSetCache {
public:
    RunSetCache(sqlite3* db, IndexStorage::Statement& lookup, const char* what)
        : m_db(db), m_lookup(lookup), m_what(what)
    {
    }
    // Empty when the key has no row. Throws Orvanta::Error. Shared, so that
    // a set held stays whole when a later call starts the cache again empty.
    std::shared_ptr<const PostingSet> get(uint64_t storedKey);

private:
    static constexpr size_t MostBytes = size_t(64) << 20;
    sqlite3* m_db;
    IndexStorage::Statement& m_lookup;
    const char* m_what;
    std::shared_mutex m_lock; // the map's: shared to find a set, alone to keep one
    std::mutex m_reading;     // the connection's
    std::unordered_map<uint64_t, std::shared_ptr<const PostingSet>> m_sets;
    size_t m_bytes = 0;
};

} // namespace Orvanta::RelativeSets
