// Blocks of packed sets are read from a file anyone may have written, and a
// checksum is no defence against a writer who computes it. Any blocks must
// either be refused (ContentIndex::Unusable) or read; and where the blocks'
// keys do not overlap (as a build writes them), a gram's sets read by key
// are exactly those that walking every block finds for it.
// Input: a byte whose low bit chooses the blocks of triples (keys of 64
// bits, RelativeSets' forms) over those of characters and pairs, then
// blocks, each as an 8-byte little-endian row key, a 2-byte little-endian
// payload length and the payload; each is stored behind the checksum it
// should have.
#include "platform/index/ContentIndex.h"
#include "platform/index/IndexStorage.h"
#include "platform/index/PackedSets.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

uint64_t little(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Orvanta;
    if (size < 1)
        return 0;
    const bool triples = data[0] & 1;
    const PackedSets::Keys keys = triples ? PackedSets::Keys::Triples : PackedSets::Keys::Grams;
    const std::string table = triples ? "orvanta_index_triples_packed" : "orvanta_index_packed";
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, ("CREATE TABLE " + table + "(key INTEGER PRIMARY KEY, sets BLOB NOT NULL)").c_str(), nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, ("INSERT OR REPLACE INTO " + table + "(key, sets) VALUES (?1, ?2)").c_str(), -1, &insert,
                       nullptr);
    std::vector<uint64_t> rowKeys;
    for (size_t at = 1; at + 10 <= size;) {
        const uint64_t key = little(data + at, 8);
        const size_t length = std::min<size_t>(little(data + at + 8, 2), size - at - 10);
        const std::string_view payload(reinterpret_cast<const char*>(data + at + 10), length);
        at += 10 + length;
        unsigned char keyBytes[8];
        for (int i = 0; i < 8; ++i)
            keyBytes[i] = static_cast<unsigned char>(key >> (8 * i));
        std::string blob;
        IndexStorage::appendLittleEndian32(
            blob, IndexStorage::checksum(payload.data(), payload.size(), IndexStorage::checksum(keyBytes, 8)));
        blob.append(payload);
        sqlite3_bind_int64(insert, 1, sqlite3_int64(key));
        sqlite3_bind_blob(insert, 2, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        rowKeys.push_back(key);
    }
    sqlite3_finalize(insert);
    // The reading's statements, gone before the connection closes.
    auto statements = std::make_unique<Sqlite::StatementCache>(db);

    // Every set the blocks hold, by gram, when they all read; and whether
    // the blocks' keys do not overlap, which is when walking them gives
    // their keys in ascending order (each block's own are).
    std::map<uint64_t, PostingSet> walked;
    std::map<uint64_t, std::vector<std::pair<uint32_t, std::string>>> walkedTriples;
    bool readable = true, apart = true;
    try {
        uint64_t last = 0;
        bool any = false;
        PackedSets::forEach(db, [&](uint64_t key, std::string_view bytes) {
            // In SQLite's order of keys: signed.
            if (any && sqlite3_int64(key) <= sqlite3_int64(last))
                apart = false;
            any = true;
            last = key;
            if (triples) {
                walkedTriples[key >> 16].push_back({uint32_t(key & 0xFFFF), std::string(bytes)});
                return;
            }
            const std::optional<PostingSet> set = PostingSet::deserialize(bytes);
            if (!set)
                readable = false;
            else
                walked[key >> 16].unite(*set);
        }, keys);
    } catch (const ContentIndex::Unusable&) {
        readable = false;
    }
    if (triples) {
        // A triple's sets one by one, as its reading gives them.
        for (const uint64_t key : rowKeys) {
            const uint64_t upper = key >> 16;
            std::vector<std::pair<uint32_t, std::string>> read;
            try {
                PackedSets::forEachOfTriple(*statements, ContentIndex::TripleTag | upper,
                                            [&](uint32_t run, std::string_view stored) {
                                                read.push_back({run, std::string(stored)});
                                            });
            } catch (const ContentIndex::Unusable&) {
                continue;
            }
            if (readable && apart)
                require(read == walkedTriples[upper]);
        }
        statements.reset();
        sqlite3_close(db);
        return 0;
    }
    // A gram by gram reading of every gram the blocks name, and of a few more.
    std::vector<uint64_t> grams;
    for (const auto& [gram, set] : walked)
        grams.push_back(gram);
    for (const uint64_t key : rowKeys)
        grams.push_back((key >> 16) & ((uint64_t(1) << 46) - 1));
    for (const uint64_t gram : grams) {
        PostingSet read;
        try {
            PackedSets::read(*statements, gram, read);
        } catch (const ContentIndex::Unusable&) {
            continue;
        }
        require(read.size() == read.values().size());
        if (readable && apart) {
            const auto found = walked.find(gram);
            const std::vector<uint32_t> expected = found == walked.end() ? std::vector<uint32_t>{} : found->second.values();
            require(read.values() == expected);
        }
    }
    statements.reset();
    sqlite3_close(db);
    return 0;
}
