#include "platform/index/PackedSets.h"

#include "platform/index/ContentIndex.h"
#include "platform/index/GramSetBuilder.h"
#include "platform/index/IndexStorage.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <string>

namespace Orvanta::PackedSets {

using namespace IndexStorage;

const char* const GatheredPairsInOrder =
    "SELECT key, sets FROM main.orvanta_index_grams WHERE key >= ?1 AND key < ?2 "
    "UNION ALL SELECT key, sets FROM temp.orvanta_index_packed_gathered WHERE key >= ?1 AND key < ?2 ORDER BY 1";
const char* const GatheredSetOfKey = "SELECT sets FROM main.orvanta_index_grams WHERE key = ?1 "
                                     "UNION ALL SELECT sets FROM temp.orvanta_index_packed_gathered WHERE key = ?1";

namespace {

constexpr int RunBits = GramSetBuilder::RunBits;
constexpr uint64_t RunMask = (uint64_t(1) << RunBits) - 1;
// Every character and pair is below this, and its stored key stays a
// positive 64-bit integer.
constexpr uint64_t GramLimit = uint64_t(1) << 46;
// The low bits of a set's head.
constexpr uint64_t Single = 1;     // one document, its place in the run follows
constexpr uint64_t RunFollows = 2; // the run follows (it is not 0)

// LEB128 of up to 64 bits: the distance from the last character to the
// first pair is beyond 32.
void appendWide(std::string& out, uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        out += char(0x80 | (value & 0x7F));
    out += char(value);
}

bool readWide(const unsigned char*& at, const unsigned char* end, uint64_t& value)
{
    uint64_t n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at == end)
            return false;
        const unsigned char byte = *at++;
        if (shift == 63 && byte > 1)
            return false;
        n |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            if (byte == 0 && shift > 0)
                return false; // more bytes than the number needs
            value = n;
            return true;
        }
    }
    return false;
}

[[noreturn]] void malformed()
{
    throw ContentIndex::Unusable("search index: a block of packed sets is not well-formed");
}

// A block's checksum covers its row key as well: a block moved to another
// key would give its sets to other grams.
uint32_t blockChecksum(uint64_t key, std::string_view payload)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(key >> (8 * i));
    return checksum(payload.data(), payload.size(), checksum(bytes, sizeof bytes));
}

std::string blockBlob(uint64_t key, std::string_view payload)
{
    std::string blob;
    blob.reserve(4 + payload.size());
    appendLittleEndian32(blob, blockChecksum(key, payload));
    blob.append(payload);
    return blob;
}

// One set of a block: its stored key, and either its stored form or, for a
// set of one document, that document.
struct Entry {
    uint64_t key = 0;
    std::string_view stored;
    std::optional<uint32_t> single;
};

// The sets of one stored block, in key order.
class Block {
public:
    Block(sqlite3_int64 key, const void* blob, int bytes)
    {
        const auto first = std::bit_cast<uint64_t>(key);
        if (key < 0 || (first >> RunBits) >= GramLimit)
            malformed();
        if (!blob || bytes <= 4)
            malformed();
        const auto* p = static_cast<const unsigned char*>(blob);
        const std::string_view payload(reinterpret_cast<const char*>(p + 4), size_t(bytes - 4));
        if (blockChecksum(first, payload) != readLittleEndian32(p))
            throw ContentIndex::Unusable("search index: a block of packed sets fails its checksum");
        m_at = reinterpret_cast<const unsigned char*>(payload.data());
        m_end = m_at + payload.size();
        m_gram = first >> RunBits;
        m_run = uint32_t(first & RunMask);
    }

    // The next set; false after the last.
    bool next(Entry& entry)
    {
        if (m_at == m_end)
            return false;
        uint64_t head = 0;
        if (!readWide(m_at, m_end, head))
            malformed();
        const uint64_t delta = head >> 2;
        uint32_t run = 0;
        if ((head & RunFollows) && (!readLeb128(m_at, m_end, run) || run == 0 || run > RunMask))
            malformed();
        if (m_first) {
            // The first set's key is the row's.
            if (delta != 0 || (head & RunFollows))
                malformed();
            run = m_run;
        } else if (delta >= GramLimit - m_gram || (delta == 0 && run <= m_run)) {
            malformed();
        }
        m_first = false;
        m_gram += delta;
        m_run = run;
        entry.key = (m_gram << RunBits) | m_run;
        uint32_t value = 0;
        if (!readLeb128(m_at, m_end, value))
            malformed();
        if (head & Single) {
            if (value > RunMask)
                malformed();
            entry.single = (m_run << RunBits) | value;
            entry.stored = {};
            return true;
        }
        if (value > size_t(m_end - m_at))
            malformed();
        entry.single.reset();
        entry.stored = std::string_view(reinterpret_cast<const char*>(m_at), value);
        m_at += value;
        return true;
    }

private:
    const unsigned char* m_at = nullptr;
    const unsigned char* m_end = nullptr;
    uint64_t m_gram = 0;
    uint32_t m_run = 0;
    bool m_first = true;
};

// The one member of a stored set in the list form with a single member.
std::optional<uint32_t> singleMember(std::string_view stored)
{
    if (stored.size() < 2 || stored[0] != 0x01)
        return std::nullopt;
    const auto* at = reinterpret_cast<const unsigned char*>(stored.data()) + 1;
    const auto* end = reinterpret_cast<const unsigned char*>(stored.data()) + stored.size();
    uint32_t member = 0;
    if (!readLeb128(at, end, member) || at != end)
        return std::nullopt;
    return member;
}

} // namespace

void createGatheredTable(sqlite3* db)
{
    drop(db);
    exec(db, "CREATE TABLE temp.orvanta_index_packed_gathered(key INTEGER PRIMARY KEY, sets BLOB NOT NULL)");
}

void dropGathered(sqlite3* db)
{
    exec(db, "DROP TABLE IF EXISTS temp.orvanta_index_packed_gathered");
}

void drop(sqlite3* db)
{
    dropGathered(db);
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_packed");
}

void encode(sqlite3* db)
{
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_packed");
    exec(db, "CREATE TABLE main.orvanta_index_packed(key INTEGER PRIMARY KEY, sets BLOB NOT NULL)");
    {
        Statement gathered = prepare(db, "SELECT key, sets FROM temp.orvanta_index_packed_gathered ORDER BY key");
        Statement insert = prepare(db, "INSERT INTO main.orvanta_index_packed(key, sets) VALUES (?1, ?2)");
        std::string block, entry;
        uint64_t blockKey = 0, gram = 0;
        // Sixteen blocks fill a page: the most a block's sets take, beside
        // its checksum and what each row costs the b-tree (its pointer,
        // rowid, lengths: at most 16 bytes).
        const qint64 pageSize = singleInteger(db, "PRAGMA main.page_size").value_or(4096);
        const size_t blockBytes = size_t(std::max<qint64>((pageSize - 8) / 16 - 16 - 4, 64));
        const auto store = [&] {
            const std::string blob = blockBlob(blockKey, block);
            sqlite3_bind_int64(insert.get(), 1, std::bit_cast<sqlite3_int64>(blockKey));
            sqlite3_bind_blob(insert.get(), 2, blob.data(), int(blob.size()), SQLITE_STATIC);
            const int rc = sqlite3_step(insert.get());
            sqlite3_reset(insert.get());
            if (rc != SQLITE_DONE)
                throw sqliteError(db, rc, "posting sets");
            block.clear();
        };
        int rc;
        while ((rc = sqlite3_step(gathered.get())) == SQLITE_ROW) {
            const auto key = std::bit_cast<uint64_t>(sqlite3_column_int64(gathered.get(), 0));
            const std::string_view set =
                checkedPayload(sqlite3_column_blob(gathered.get(), 1), sqlite3_column_bytes(gathered.get(), 1));
            const auto run = uint32_t(key & RunMask);
            const std::optional<uint32_t> single = singleMember(set);
            const bool inRun = single && (*single >> RunBits) == run;
            const auto entryOf = [&](uint64_t head) {
                entry.clear();
                appendWide(entry, head | (inRun ? Single : 0));
                if (head & RunFollows)
                    appendLeb128(entry, run);
                if (inRun) {
                    appendLeb128(entry, *single & uint32_t(RunMask));
                } else {
                    appendLeb128(entry, uint32_t(set.size()));
                    entry.append(set);
                }
            };
            if (!block.empty()) {
                entryOf((((key >> RunBits) - gram) << 2) | (run != 0 ? RunFollows : 0));
                if (block.size() + entry.size() > blockBytes)
                    store();
            }
            if (block.empty()) {
                blockKey = key;
                entryOf(0);
            }
            gram = key >> RunBits;
            block += entry;
        }
        if (rc != SQLITE_DONE)
            throw sqliteError(db, rc, "reading the gathered sets");
        if (!block.empty())
            store();
    }
    dropGathered(db);
}

void read(sqlite3* db, uint64_t gram, PostingSet& out)
{
    Statement st = tryPrepare(db, "SELECT key, sets FROM main.orvanta_index_packed WHERE key <= ?2 AND key >= "
                                  "coalesce((SELECT max(key) FROM main.orvanta_index_packed WHERE key <= ?1), ?1) "
                                  "ORDER BY key");
    if (!st)
        throw ContentIndex::Unusable("search index: the packed sets cannot be read");
    const uint64_t first = ContentIndex::storedKey(gram, 0);
    const uint64_t last = first | RunMask;
    sqlite3_bind_int64(st.get(), 1, std::bit_cast<sqlite3_int64>(first));
    sqlite3_bind_int64(st.get(), 2, std::bit_cast<sqlite3_int64>(last));
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        Block block(sqlite3_column_int64(st.get(), 0), sqlite3_column_blob(st.get(), 1), sqlite3_column_bytes(st.get(), 1));
        Entry entry;
        // Every head of the block is read, past the gram's own sets too: a
        // block that does not read is not used for any gram.
        while (block.next(entry)) {
            if (entry.key < first || entry.key > last)
                continue;
            if (entry.single) {
                out.add(*entry.single);
                continue;
            }
            std::optional<PostingSet> part = PostingSet::deserialize(entry.stored);
            if (!part)
                throw ContentIndex::Unusable("search index: a stored set is not well-formed");
            if (out.isEmpty())
                out = std::move(*part);
            else
                out.unite(*part);
        }
    }
    if (rc != SQLITE_DONE)
        throw ContentIndex::Unusable("search index: reading the packed sets failed");
}

void forEach(sqlite3* db, const std::function<void(uint64_t storedKey, std::string_view set)>& f)
{
    Statement st = tryPrepare(db, "SELECT key, sets FROM main.orvanta_index_packed ORDER BY key");
    if (!st)
        throw ContentIndex::Unusable("search index: the packed sets cannot be read");
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        Block block(sqlite3_column_int64(st.get(), 0), sqlite3_column_blob(st.get(), 1), sqlite3_column_bytes(st.get(), 1));
        Entry entry;
        while (block.next(entry)) {
            if (!entry.single) {
                f(entry.key, entry.stored);
                continue;
            }
            PostingSet one;
            one.add(*entry.single);
            f(entry.key, one.serialize());
        }
    }
    if (rc != SQLITE_DONE)
        throw ContentIndex::Unusable("search index: reading the packed sets failed");
}

} // namespace Orvanta::PackedSets
