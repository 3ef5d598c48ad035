/*
 * Writes the newest-first rowid order and the subject and htm cells of maindata into two tables of
 * page-sized chunks, then reads them back. write walks maindata once, sorted by date descending.
 * Each rowid goes into an order chunk and each row's encoded entry into a title chunk, and a chunk
 * is flushed when the next item would pass the page budget. A reading TitleStore loads the order
 * once, on demand, and builds a rank table from it. readByRank finds the title chunk of each
 * requested rank, checks it, widens one-byte cells to UTF-16 and hands the rows to a RowVisitor;
 * appendByRank uses such a visitor to fill a ResultTable.
 */
#include "platform/index/TitleStore.h"

#include "platform/LargePages.h"
#include "platform/index/ContentIndex.h"
#include "platform/index/IndexStorage.h"

#include <sqlite3.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace Orvanta {

using namespace IndexStorage;

namespace {

// What a chunk may hold to sit whole on one page of the database: a table
// row's payload stays on its page up to the page size less 35 bytes, of which
// the record's own header takes a few.
size_t chunkBudget(sqlite3* db)
{
    const qint64 pageSize = singleInteger(db, "PRAGMA main.page_size").value_or(4096);
    return size_t(std::max<qint64>(pageSize - 64, 1024));
}

// An entry: its checksum (4 bytes), then each cell's head (a LEB128 number:
// 0 for NULL, else 1 + 2 * units + wide), then the cells' units: one byte
// each for a cell whose units are all below 0x100 (most paths, and Latin
// text), two (UTF-16, little-endian) for any other.
constexpr size_t ChecksumBytes = 4;
// The smallest entry: a checksum and two one-byte heads, as for two NULL cells.
constexpr size_t EntryHeadAtLeast = ChecksumBytes + 2;

// A chunk: its row count, whose top bit says the ends take 4 bytes each
// (only a chunk of one entry larger than a page needs it), then the end of
// each row's entry (2 or 4 bytes), then the entries.
constexpr uint32_t WideEnds = 0x80000000u;

// Examples: NULL gives 0, '' gives 1 (kept apart from NULL), 5 narrow units give 11, and 5 wide
// units give 12.
uint32_t cellHead(uint32_t units, bool wide)
{
    return units == TitleStore::NullCell ? 0 : 1 + 2 * units + (wide ? 1 : 0);
}

// The cells of one entry as stored: their units, whether each takes two
// bytes a unit, and where each begins.
struct EntryCells {
    uint32_t units[2];
    bool wide[2];
    const unsigned char* text[2];
};

// Reads the heads of an entry of `bytes` bytes; false when they cannot be
// read or do not account for exactly its bytes.
bool readEntry(const unsigned char* entry, size_t bytes, EntryCells& cells)
{
    // Any entry shorter than the minimum head is rejected before the heads are read.
    if (bytes < EntryHeadAtLeast)
        return false;
    const unsigned char* at = entry + ChecksumBytes;
    const unsigned char* end = entry + bytes;
    uint64_t textBytes = 0;
    for (int c = 0; c < 2; ++c) {
        uint32_t head = 0;
        if (!readLeb128(at, end, head))
            return false;
        // Inverse of cellHead: a head of 12 gives (12 - 1) / 2 = 5 units, and the odd remainder
        // marks the cell wide.
        cells.units[c] = head == 0 ? TitleStore::NullCell : (head - 1) / 2;
        cells.wide[c] = head != 0 && (head - 1) % 2 == 1;
        if (head != 0)
            textBytes += uint64_t(cells.units[c]) * (cells.wide[c] ? 2 : 1);
    }
    // The cells' bytes must fill the rest of the entry exactly, so a truncated or padded entry
    // fails here.
    if (textBytes != uint64_t(end - at))
        return false;
    for (int c = 0; c < 2; ++c) {
        // A NULL cell's text points at the current position but covers no bytes.
        cells.text[c] = at;
        if (cells.units[c] != TitleStore::NullCell)
            at += size_t(cells.units[c]) * (cells.wide[c] ? 2 : 1);
    }
    return true;
}

// An order chunk: its checksum, then the rowids.
std::string orderChunk(const std::string& rowids)
{
    std::string out;
    // The low 32 bits of XXH3 over the rowids only; the checksum itself is not covered.
    appendLittleEndian32(out, uint32_t(XXH3_64bits(rowids.data(), rowids.size())));
    return out + rowids;
}

// Seeded with the rowid; the entry must hold at least its 4 checksum bytes.
uint32_t entryChecksum(uint32_t rowid, const unsigned char* entry, size_t bytes)
{
    // The checksum field itself is not covered.
    return uint32_t(XXH3_64bits_withSeed(entry + 4, bytes - 4, rowid));
}

class ChunkWriter {
public:
    ChunkWriter(sqlite3* db, const char* insertSql, const char* what)
        : m_db(db), m_insert(prepare(db, insertSql)), m_what(what)
    {
    }
    // The blob is bound without a copy, so it must stay alive until the step, which put completes
    // before it returns.
    void put(qint64 key, std::string_view blob)
    {
        sqlite3_bind_int64(m_insert.get(), 1, key);
        sqlite3_bind_blob(m_insert.get(), 2, blob.data(), int(blob.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(m_insert.get());
        sqlite3_reset(m_insert.get());
        if (rc != SQLITE_DONE)
            throw sqliteError(m_db, rc, m_what);
    }

private:
    sqlite3* m_db;
    Statement m_insert;
    const char* m_what;
};

void appendUnits(std::string& out, const void* text, size_t units)
{
    // On a little-endian host the char16_t units are already in stored byte order and are copied
    // whole; otherwise each unit is written low byte first.
    if constexpr (std::endian::native == std::endian::little) {
        out.append(static_cast<const char*>(text), units * 2);
    } else {
        const auto* p = static_cast<const char16_t*>(text);
        for (size_t i = 0; i < units; ++i) {
            out += char(p[i] & 0xFF);
            out += char(p[i] >> 8);
        }
    }
}

} // namespace

void TitleStore::write(sqlite3* db)
{
    exec(db, "CREATE TABLE main.orvanta_index_order(chunk INTEGER PRIMARY KEY, rowids BLOB NOT NULL)");
    exec(db, "CREATE TABLE main.orvanta_index_titles(chunk INTEGER PRIMARY KEY, cells BLOB NOT NULL)");
    const size_t budget = chunkBudget(db);
    ChunkWriter orderChunks(db, "INSERT INTO main.orvanta_index_order(chunk, rowids) VALUES (?1, ?2)",
                            "newest-first order");
    ChunkWriter titleChunks(db, "INSERT INTO main.orvanta_index_titles(chunk, cells) VALUES (?1, ?2)", "titles");

    // The order: rowids, as many as fit, each chunk with its checksum.
    std::string order;
    qint64 orderKey = 0;
    // The first 4 bytes of an order chunk are its checksum. A budget of 4032 gives (4032 - 4) / 4
    // = 1007 rowids per chunk.
    const size_t rowidsPerChunk = (budget - 4) / 4;
    // The titles: the entries of the chunk being filled, and their ends.
    std::string entries;
    std::vector<uint32_t> ends;
    qint64 firstRank = 0;
    // A title chunk is keyed by the rank of its first row; the reader finds it with "chunk <=
    // rank".
    auto flushTitles = [&] {
        if (ends.empty())
            return;
        // The ends are offsets into `entries`, so 2 bytes are enough up to 0xFFFF. Past that,
        // which the flush check allows only for a chunk with a single oversized entry, 4 bytes are
        // used.
        const bool wideEnds = entries.size() > 0xFFFF;
        std::string blob;
        blob.reserve(4 + 4 * ends.size() + entries.size());
        appendLittleEndian32(blob, uint32_t(ends.size()) | (wideEnds ? WideEnds : 0));
        for (uint32_t end : ends) {
            if (wideEnds) {
                appendLittleEndian32(blob, end);
            } else {
                blob += char(end & 0xFF);
                blob += char(end >> 8);
            }
        }
        blob += entries;
        titleChunks.put(firstRank, blob);
        firstRank += qint64(ends.size());
        entries.clear();
        ends.clear();
    };

    // This one walk fixes each row's rank. Both tables are filled from it, so a rank means the
    // same row in both.
    Statement rows = prepare(db, "SELECT rowid, subject, htm FROM main.maindata ORDER BY date DESC, rowid");
    std::string entry;
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const auto rowid = uint32_t(sqlite3_column_int64(rows.get(), 0));
        appendLittleEndian32(order, rowid);
        // A full order chunk is stored at once, under consecutive keys from 0.
        if (order.size() / 4 == rowidsPerChunk) {
            orderChunks.put(orderKey++, orderChunk(order));
            order.clear();
        }

        // The checksum bytes start as zero and are overwritten once the rest of the entry is
        // built.
        entry.assign(ChecksumBytes, '\0');
        uint32_t lengths[2];
        bool wide[2] = {false, false};
        const char16_t* text[2] = {nullptr, nullptr};
        for (int c = 0; c < 2; ++c) {
            const bool null = sqlite3_column_type(rows.get(), c + 1) == SQLITE_NULL;
            // text16 is fetched before bytes16, so that the byte count is the count of the UTF-16
            // form; halving it gives the units.
            text[c] = static_cast<const char16_t*>(sqlite3_column_text16(rows.get(), c + 1));
            lengths[c] = null ? NullCell : uint32_t(sqlite3_column_bytes16(rows.get(), c + 1) / 2);
            if (!null)
                wide[c] = std::any_of(text[c], text[c] + lengths[c], [](char16_t u) { return u > 0xFF; });
        }
        for (int c = 0; c < 2; ++c)
            appendLeb128(entry, cellHead(lengths[c], wide[c]));
        for (int c = 0; c < 2; ++c) {
            if (lengths[c] == NullCell)
                continue;
            if (wide[c]) {
                appendUnits(entry, text[c], lengths[c]);
            } else {
                for (uint32_t i = 0; i < lengths[c]; ++i)
                    entry += char(text[c][i]);
            }
        }
        // The checksum is written into the first 4 bytes, little-endian, and covers everything
        // after them.
        const uint32_t sum = entryChecksum(rowid, reinterpret_cast<const unsigned char*>(entry.data()), entry.size());
        for (int i = 0; i < 4; ++i)
            entry[size_t(i)] = char((sum >> (8 * i)) & 0xFF);

        // Flushes when the count (4), the ends (2 each, counting the new one) and the entries
        // would pass the budget. Example: 10 ends, 3900 bytes of entries and a 120-byte entry give
        // 4 + 22 + 3900 + 120 = 4046 > 4032. An empty chunk always takes the entry, even one
        // larger than the budget.
        if (!ends.empty() && 4 + 2 * (ends.size() + 1) + entries.size() + entry.size() > budget)
            flushTitles();
        entries += entry;
        // Ends are cumulative, so entry i spans from end i-1 (or 0) to end i.
        ends.push_back(uint32_t(entries.size()));
    }
    if (rc != SQLITE_DONE)
        throw sqliteError(db, rc, "titles");
    // The last order chunk may hold fewer rowids than the others.
    if (!order.empty())
        orderChunks.put(orderKey, orderChunk(order));
    flushTitles();
}

void TitleStore::drop(sqlite3* db)
{
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_order");
    exec(db, "DROP TABLE IF EXISTS main.orvanta_index_titles");
}

// Preparing both selects fails when a table or one of the named columns is absent.
bool TitleStore::readable(sqlite3* db)
{
    return tryPrepare(db, "SELECT chunk, rowids FROM main.orvanta_index_order")
        && tryPrepare(db, "SELECT chunk, cells FROM main.orvanta_index_titles");
}

TitleStore::TitleStore(sqlite3* db, qint64 rows, qint64 maxRowid) : m_db(db), m_rows(rows), m_maxRowid(maxRowid) {}

const std::vector<uint32_t>& TitleStore::newestFirst()
{
    // The first call reads every order chunk; later calls return the same vector.
    if (m_order)
        return *m_order;
    Statement st = tryPrepare(m_db, "SELECT chunk, rowids FROM main.orvanta_index_order ORDER BY chunk");
    if (!st)
        throw ContentIndex::Unusable("search index: the stored order cannot be read");
    std::vector<uint32_t> order;
    LargePages::reserve(order, size_t(m_rows));
    int rc;
    qint64 expected = 0;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        // Chunk keys must run 0, 1, 2 without a gap.
        if (sqlite3_column_int64(st.get(), 0) != expected++)
            throw ContentIndex::Unusable("search index: a part of the stored order is missing");
        const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(st.get(), 1));
        const size_t bytes = size_t(sqlite3_column_bytes(st.get(), 1));
        // Each chunk is a 4-byte checksum plus whole rowids, and may not take the total past
        // m_rows.
        if (!blob || bytes < 4 || bytes % 4 != 0 || qint64(order.size() + bytes / 4 - 1) > m_rows)
            throw ContentIndex::Unusable("search index: the stored order does not fit the rows");
        if (uint32_t(XXH3_64bits(blob + 4, bytes - 4)) != readLittleEndian32(blob))
            throw ContentIndex::Unusable("search index: the stored order fails its checksum");
        const size_t at = order.size();
        // A chunk of `bytes` bytes holds bytes / 4 - 1 rowids.
        order.resize(at + bytes / 4 - 1);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(order.data() + at, blob + 4, bytes - 4);
        } else {
            for (size_t i = 0; i + 1 < bytes / 4; ++i)
                order[at + i] = readLittleEndian32(blob + 4 + 4 * i);
        }
    }
    // The chunks together must hold exactly m_rows rowids.
    if (rc != SQLITE_DONE || qint64(order.size()) != m_rows)
        throw ContentIndex::Unusable("search index: the stored order does not cover the rows");
    m_order = std::move(order);
    return *m_order;
}

const std::vector<uint32_t>* TitleStore::rankOfRowid()
{
    if (m_rank)
        return &*m_rank;
    // A table of every rowid up to the highest, unless most of it would be holes.
    if (m_maxRowid < 0 || m_maxRowid > 4 * m_rows + 65536)
        return nullptr;
    const std::vector<uint32_t>& order = newestFirst();
    std::vector<uint32_t> rank;
    LargePages::reserve(rank, size_t(m_maxRowid) + 1);
    // UINT32_MAX marks a rowid with no row, and also catches a rowid that appears twice.
    rank.assign(size_t(m_maxRowid) + 1, UINT32_MAX);
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] > m_maxRowid || rank[order[i]] != UINT32_MAX)
            throw ContentIndex::Unusable("search index: the stored order holds an unknown rowid");
        rank[order[i]] = uint32_t(i);
    }
    m_rank = std::move(rank);
    return &*m_rank;
}

void TitleStore::readByRank(const std::vector<uint32_t>& ranks, RowVisitor& visitor, bool checked)
{
    if (ranks.empty())
        return;
    const std::vector<uint32_t>& order = newestFirst();
    Statement st = tryPrepare(
        m_db, "SELECT chunk, cells FROM main.orvanta_index_titles WHERE chunk <= ?1 ORDER BY chunk DESC LIMIT 1");
    if (!st)
        throw ContentIndex::Unusable("search index: the titles cannot be read");

    // The chunk the statement stands on: ranks [first, first + count).
    qint64 first = 0;
    qint64 count = 0;
    const unsigned char* ends = nullptr;
    size_t endBytes = 2;
    const unsigned char* entries = nullptr;
    size_t entriesSize = 0;
    auto endOf = [&](size_t i) -> size_t {
        const unsigned char* p = ends + endBytes * i;
        return endBytes == 4 ? readLittleEndian32(p) : size_t(p[0]) | size_t(p[1]) << 8;
    };
    // Cells of one byte a unit, widened for the visitor; grown, never shrunk.
    std::vector<char16_t> widened(256);
    qint64 previous = -1;
    bool expected = false;
    for (const uint32_t rank : ranks) {
        // Ranks must rise strictly and lie below m_rows. Because they rise, consecutive ranks
        // reuse the current chunk until one passes first + count.
        if (qint64(rank) <= previous || qint64(rank) >= m_rows)
            throw ContentIndex::Unusable("search index: a result names a row it does not hold");
        previous = rank;
        if (rank >= first + count) {
            sqlite3_reset(st.get());
            sqlite3_bind_int64(st.get(), 1, rank);
            if (sqlite3_step(st.get()) != SQLITE_ROW)
                throw ContentIndex::Unusable("search index: the titles of a row are missing");
            first = sqlite3_column_int64(st.get(), 0);
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(st.get(), 1));
            const size_t size = size_t(sqlite3_column_bytes(st.get(), 1));
            const uint32_t head = size >= 4 && blob ? readLittleEndian32(blob) : 0;
            count = head & ~WideEnds;
            endBytes = head & WideEnds ? 4 : 2;
            // Checks that the count is nonzero, that all the ends fit in the blob, and that the
            // chunk really covers the rank.
            if (count == 0 || size_t(count) > (size - 4) / endBytes || rank >= first + count)
                throw ContentIndex::Unusable("search index: the titles of a row are missing");
            ends = blob + 4;
            entries = ends + endBytes * size_t(count);
            entriesSize = size - 4 - endBytes * size_t(count);
            // expect is called only once, from the first chunk fetched, whatever chunks follow.
            if (!expected) {
                expected = true;
                // The units per row of this chunk, as far as its entries can
                // be read; a damaged chunk only makes the guess wrong.
                double units[2] = {0, 0};
                size_t begin = 0;
                for (size_t i = 0; i < size_t(count); ++i) {
                    const size_t end = endOf(i);
                    EntryCells cells;
                    if (end < begin || end > entriesSize || !readEntry(entries + begin, end - begin, cells))
                        break;
                    for (int c = 0; c < 2; ++c)
                        units[c] += cells.units[c] == NullCell ? 0 : double(std::min<uint32_t>(cells.units[c], 1u << 20));
                    begin = end;
                }
                for (double& u : units)
                    u /= double(count);
                visitor.expect(ranks.size(), units);
            }
        }
        const size_t i = size_t(rank - first);
        // Entry i spans from the end of entry i - 1, or 0 for the first, to its own end.
        const size_t begin = i == 0 ? 0 : endOf(i - 1);
        const size_t end = endOf(i);
        EntryCells cells;
        if (begin > end || end > entriesSize || !readEntry(entries + begin, end - begin, cells))
            throw ContentIndex::Unusable("search index: the titles of a row are cut short");
        const unsigned char* entry = entries + begin;
        // The rowid is taken from the order at this rank, so an entry belonging to another row
        // fails its check.
        if (!checked && entryChecksum(order[rank], entry, end - begin) != readLittleEndian32(entry))
            throw ContentIndex::Unusable("search index: the titles of a row fail their checksum");
        StoredRow row;
        size_t narrowUnits = 0;
        for (int c = 0; c < 2; ++c) {
            row.units[c] = cells.units[c];
            if (cells.units[c] != NullCell && !cells.wide[c])
                narrowUnits += cells.units[c];
        }
        // Both narrow cells of a row share this buffer. It is rewritten and may be reallocated on
        // the next row, so a visitor must copy the text within row().
        if (widened.size() < narrowUnits)
            widened.resize(2 * narrowUnits);
        char16_t* out = widened.data();
        for (int c = 0; c < 2; ++c) {
            row.text[c] = cells.text[c];
            if (cells.units[c] == NullCell || cells.wide[c])
                continue;
            row.text[c] = reinterpret_cast<const unsigned char*>(out);
            const unsigned char* in = cells.text[c];
            for (uint32_t u = 0; u < cells.units[c]; ++u) {
                // Little-endian, as every stored cell is handed over.
                if constexpr (std::endian::native == std::endian::little)
                    out[u] = in[u];
                else
                    out[u] = char16_t(in[u] << 8);
            }
            out += cells.units[c];
        }
        visitor.row(row);
    }
}

void TitleStore::appendByRank(ResultTable& table, const std::vector<uint32_t>& ranks)
{
    class Append : public RowVisitor {
    public:
        explicit Append(ResultTable& table) : m_table(table) {}
        void expect(size_t rows, const double (&unitsPerRow)[2]) override
        {
            // Room for all the rows, so that a large result list is not moved as it grows.
            m_table.reserve(m_table.rowCount() + qsizetype(rows));
            // Text room is reserved at 1.1 times the estimate plus 64 units, for each of the two
            // cells.
            for (int c = 0; c < 2; ++c)
                m_table.reserveMoreText(c, qsizetype(unitsPerRow[c] * double(rows) * 1.1) + 64);
        }
        void row(const StoredRow& row) override
        {
            for (int c = 0; c < 2; ++c) {
                if (row.units[c] == NullCell)
                    m_table.appendCell({}, true);
                else
                    m_table.appendLittleEndianCell(row.text[c], qsizetype(row.units[c]));
            }
        }

    private:
        ResultTable& m_table;
    } append(table);
    // Called with checked left false, so every row's checksum is verified.
    readByRank(ranks, append);
}

} // namespace Orvanta
