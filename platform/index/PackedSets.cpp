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
// A triple's 48 bits, as its stored key orders them: SQLite orders keys as
// signed numbers, so a triple whose top bit is set comes first. Its rank
// (the top bit flipped) ascends with the key.
constexpr uint64_t TripleTop = uint64_t(1) << 47;
constexpr uint64_t TripleLimit = uint64_t(1) << 48;

struct Domain {
    const char* table;
    uint64_t flip;  // xor between a key's upper 48 bits and its rank
    uint64_t limit; // ranks are below it
    bool singles;   // sets of one document may be written as such
};

Domain domainOf(Keys keys)
{
    if (keys == Keys::Triples)
        return {"main.orvanta_index_triples_packed", TripleTop, TripleLimit, false};
    return {"main.orvanta_index_packed", 0, GramLimit, true};
}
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
    Block(const Domain& domain, sqlite3_int64 key, const void* blob, int bytes) : m_domain(domain)
    {
        const auto first = std::bit_cast<uint64_t>(key);
        if (((first >> RunBits) ^ domain.flip) >= domain.limit)
            malformed();
        if (!blob || bytes <= 4)
            malformed();
        const auto* p = static_cast<const unsigned char*>(blob);
        const std::string_view payload(reinterpret_cast<const char*>(p + 4), size_t(bytes - 4));
        if (blockChecksum(first, payload) != readLittleEndian32(p))
            throw ContentIndex::Unusable("search index: a block of packed sets fails its checksum");
        m_at = reinterpret_cast<const unsigned char*>(payload.data());
        m_end = m_at + payload.size();
        m_rank = (first >> RunBits) ^ domain.flip;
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
        } else if (delta >= m_domain.limit - m_rank || (delta == 0 && run <= m_run)) {
            malformed();
        }
        m_first = false;
        m_rank += delta;
        m_run = run;
        entry.key = ((m_rank ^ m_domain.flip) << RunBits) | m_run;
        uint32_t value = 0;
        if (!readLeb128(m_at, m_end, value) || ((head & Single) && !m_domain.singles))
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
    const Domain m_domain;
    const unsigned char* m_at = nullptr;
    const unsigned char* m_end = nullptr;
    uint64_t m_rank = 0;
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

// Every set of the blocks `st` gives (columns key, sets), in their order.
template <typename F>
void walkBlocks(sqlite3_stmt* statement, const Domain& domain, F&& f)
{
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Block block(domain, sqlite3_column_int64(statement, 0), sqlite3_column_blob(statement, 1),
                    sqlite3_column_bytes(statement, 1));
        Entry entry;
        while (block.next(entry))
            f(entry);
    }
    if (rc != SQLITE_DONE)
        throw ContentIndex::Unusable("search index: reading the packed sets failed");
}

// Every set of the blocks of `keys` with a stored key from `first` to
// `last` (one gram's or triple's runs): f(key, entry). Every head of each
// block read is read, past those sets too: a block that does not read is
// not used for any of its sets.
template <typename F>
void forEachInRange(Sqlite::StatementCache& statements, Keys keys, uint64_t first, uint64_t last, F&& f)
{
    const Domain domain = domainOf(keys);
    const std::string sql = std::string("SELECT key, sets FROM ") + domain.table + " WHERE key <= ?2 AND key >= "
        + "coalesce((SELECT max(key) FROM " + domain.table + " WHERE key <= ?1), ?1) ORDER BY key";
    const Sqlite::StatementCache::Use st = statements.use(sql);
    if (!st)
        throw ContentIndex::Unusable("search index: the packed sets cannot be read");
    sqlite3_bind_int64(st.get(), 1, std::bit_cast<sqlite3_int64>(first));
    sqlite3_bind_int64(st.get(), 2, std::bit_cast<sqlite3_int64>(last));
    walkBlocks(st.get(), domain, [&](const Entry& entry) {
        if (entry.key >= first && entry.key <= last)
            f(entry);
    });
}

} // namespace

// ---- BlockWriter -------------------------------------------------------------

BlockWriter::BlockWriter(sqlite3* db, Keys keys) : m_db(db), m_keys(keys)
{
    const Domain domain = domainOf(keys);
    exec(db, (std::string("DROP TABLE IF EXISTS ") + domain.table).c_str());
    exec(db, (std::string("CREATE TABLE ") + domain.table + "(key INTEGER PRIMARY KEY, sets BLOB NOT NULL)").c_str());
    m_insert = prepare(db, (std::string("INSERT INTO ") + domain.table + "(key, sets) VALUES (?1, ?2)").c_str());
    // Sixteen blocks fill a page: the most a block's sets take, beside its
    // checksum and what each row costs the b-tree (its pointer, rowid,
    // lengths: at most 16 bytes).
    const qint64 pageSize = singleInteger(db, "PRAGMA main.page_size").value_or(4096);
    m_blockBytes = size_t(std::max<qint64>((pageSize - 8) / 16 - 16 - 4, 64));
}

BlockWriter::~BlockWriter() = default;

void BlockWriter::add(uint64_t key, std::string_view stored)
{
    const Domain domain = domainOf(m_keys);
    const auto run = uint32_t(key & RunMask);
    const uint64_t rank = (key >> RunBits) ^ domain.flip;
    const std::optional<uint32_t> single = domain.singles ? singleMember(stored) : std::nullopt;
    const bool inRun = single && (*single >> RunBits) == run;
    const auto entryOf = [&](uint64_t head) {
        m_entry.clear();
        appendWide(m_entry, head | (inRun ? Single : 0));
        if (head & RunFollows)
            appendLeb128(m_entry, run);
        if (inRun) {
            appendLeb128(m_entry, *single & uint32_t(RunMask));
        } else {
            appendLeb128(m_entry, uint32_t(stored.size()));
            m_entry.append(stored);
        }
    };
    if (!m_block.empty()) {
        entryOf(((rank - m_rank) << 2) | (run != 0 ? RunFollows : 0));
        if (m_block.size() + m_entry.size() > m_blockBytes)
            store();
    }
    if (m_block.empty()) {
        m_blockKey = key;
        entryOf(0);
    }
    m_rank = rank;
    m_block += m_entry;
}

void BlockWriter::finish()
{
    if (!m_block.empty())
        store();
}

void BlockWriter::store()
{
    const std::string blob = blockBlob(m_blockKey, m_block);
    sqlite3_bind_int64(m_insert.get(), 1, std::bit_cast<sqlite3_int64>(m_blockKey));
    sqlite3_bind_blob(m_insert.get(), 2, blob.data(), int(blob.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(m_insert.get());
    sqlite3_reset(m_insert.get());
    if (rc != SQLITE_DONE)
        throw sqliteError(m_db, rc, "posting sets");
    m_block.clear();
}

// ---- The gathered characters and pairs ---------------------------------------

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
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_triples_packed");
}

void encode(sqlite3* db)
{
    {
        BlockWriter blocks(db, Keys::Grams);
        Statement gathered = prepare(db, "SELECT key, sets FROM temp.orvanta_index_packed_gathered ORDER BY key");
        int rc;
        while ((rc = sqlite3_step(gathered.get())) == SQLITE_ROW)
            blocks.add(std::bit_cast<uint64_t>(sqlite3_column_int64(gathered.get(), 0)),
                       checkedPayload(sqlite3_column_blob(gathered.get(), 1), sqlite3_column_bytes(gathered.get(), 1)));
        if (rc != SQLITE_DONE)
            throw sqliteError(db, rc, "reading the gathered sets");
        blocks.finish();
    }
    dropGathered(db);
}

void read(Sqlite::StatementCache& statements, uint64_t gram, PostingSet& out)
{
    const uint64_t first = ContentIndex::storedKey(gram, 0);
    forEachInRange(statements, Keys::Grams, first, first | RunMask, [&](const Entry& entry) {
        if (entry.single) {
            out.add(*entry.single);
            return;
        }
        std::optional<PostingSet> part = PostingSet::deserialize(entry.stored);
        if (!part)
            throw ContentIndex::Unusable("search index: a stored set is not well-formed");
        if (out.isEmpty())
            out = std::move(*part);
        else
            out.unite(*part);
    });
}

void forEachOfTriple(Sqlite::StatementCache& statements, uint64_t triple,
                     const std::function<void(uint32_t run, std::string_view stored)>& f)
{
    const uint64_t first = ContentIndex::storedKey(triple, 0);
    forEachInRange(statements, Keys::Triples, first, first | RunMask,
                   [&](const Entry& entry) { f(uint32_t(entry.key & RunMask), entry.stored); });
}

void forEach(sqlite3* db, const std::function<void(uint64_t storedKey, std::string_view set)>& f, Keys keys)
{
    const Domain domain = domainOf(keys);
    Statement st = tryPrepare(db, (std::string("SELECT key, sets FROM ") + domain.table + " ORDER BY key").c_str());
    if (!st)
        throw ContentIndex::Unusable("search index: the packed sets cannot be read");
    walkBlocks(st.get(), domain, [&](const Entry& entry) {
        if (!entry.single) {
            f(entry.key, entry.stored);
            return;
        }
        PostingSet one;
        one.add(*entry.single);
        f(entry.key, one.serialize());
    });
}

} // namespace Orvanta::PackedSets
