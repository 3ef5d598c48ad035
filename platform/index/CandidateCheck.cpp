#include "platform/index/CandidateCheck.h"

#include "platform/index/ContentIndex.h"
#include "platform/index/IndexedTables.h"
#include "platform/sql/LikeMatcher.h"
#include "platform/sql/LikeSet.h"
#include "platform/sql/PagesCopied.h"
#include "platform/sql/VariantLike.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace Orvanta::IndexedSearch {

namespace {

// Our LIKE over one thread's documents: the matchers hold scratch space of
// their own, so each thread has its own.
class Matcher {
public:
    Matcher(const std::vector<std::string>& patterns, bool all) : m_all(all)
    {
        // Few patterns one by one (each takes LikeMatcher's fast path for
        // "%word%"); many in one pass, as the scan does.
        if (patterns.size() <= 64) {
            for (const std::string& p : patterns)
                m_matchers.emplace_back(p);
        } else {
            m_set.emplace(patterns);
        }
    }
    bool matches(std::string_view text) const
    {
        if (m_set)
            return m_all ? m_set->matchesAll(text) : m_set->matchesAny(text);
        auto one = [&](const LikeMatcher& m) { return m.matches(text); };
        return m_all ? std::all_of(m_matchers.begin(), m_matchers.end(), one)
                     : std::any_of(m_matchers.begin(), m_matchers.end(), one);
    }

private:
    bool m_all;
    std::vector<LikeMatcher> m_matchers;
    std::optional<LikeSet> m_set;
};

bool isUtf8(sqlite3* db)
{
    sqlite3_stmt* encoding = nullptr;
    bool utf8 = false;
    if (sqlite3_prepare_v2(db, "PRAGMA main.encoding", -1, &encoding, nullptr) == SQLITE_OK
        && sqlite3_step(encoding) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(encoding, 0));
        utf8 = name && std::string_view(name) == "UTF-8";
    }
    sqlite3_finalize(encoding);
    return utf8;
}

// The bytes of a row's content through one blob handle moved from row to
// row: SQLite seeks each row with the handle's cursor still open, without
// running a statement from its start or copying the value into a buffer
// of its own. Only text and blobs open so (and the bytes are the text as
// our LIKE receives it in a UTF-8 database); anything else, and a row that
// is not there, is left to the statement.
class ContentBlob {
public:
    explicit ContentBlob(sqlite3* db) : m_db(db) {}
    ~ContentBlob() { close(); }
    ContentBlob(const ContentBlob&) = delete;
    ContentBlob& operator=(const ContentBlob&) = delete;

    std::optional<std::string_view> of(uint32_t rowid)
    {
        const int rc = m_blob ? sqlite3_blob_reopen(m_blob, rowid)
                              : sqlite3_blob_open(m_db, "main", "maindata", "content", rowid, 0, &m_blob);
        if (rc != SQLITE_OK) {
            // A handle that failed to move is of no further use.
            close();
            return std::nullopt;
        }
        const int bytes = sqlite3_blob_bytes(m_blob);
        m_bytes.resize(size_t(bytes));
        if (bytes > 0 && sqlite3_blob_read(m_blob, m_bytes.data(), bytes, 0) != SQLITE_OK) {
            close();
            return std::nullopt;
        }
        return std::string_view(m_bytes);
    }

private:
    void close()
    {
        if (m_blob)
            sqlite3_blob_close(m_blob);
        m_blob = nullptr;
    }
    sqlite3* m_db;
    sqlite3_blob* m_blob = nullptr;
    std::string m_bytes;
};

// The candidates of `rowids` that do not match, read through `db`.
PostingSet rejectedOf(sqlite3* db, std::span<const uint32_t> rowids, const std::vector<std::string>& patterns, bool all,
                      bool variants)
{
    const Matcher matcher(patterns, all);
    std::string foldedText;
    Sqlite::Statement read = prepareMaindataRead(db, "SELECT content FROM main.maindata WHERE rowid = ?1");
    // In a UTF-8 database a value's bytes are its text as our LIKE receives
    // it: read through the blob handle, or taken from the statement without
    // the copy that ends them with a 0 byte.
    const bool utf8 = isUtf8(db);
    // Our LIKE over one document's text, folded first for a folded search.
    auto matches = [&](std::string_view view) {
        if (variants) {
            VariantLike::foldText(view, foldedText);
            view = foldedText;
        }
        return matcher.matches(view);
    };
    ContentBlob blob(db);
    PostingSet rejected;
    for (const uint32_t rowid : rowids) {
        if (utf8) {
            if (const std::optional<std::string_view> bytes = blob.of(rowid)) {
                if (!matches(*bytes))
                    rejected.add(rowid);
                continue;
            }
        }
        sqlite3_bind_int64(read.get(), 1, rowid);
        const int rc = sqlite3_step(read.get());
        bool keep = false;
        if (rc == SQLITE_ROW && sqlite3_column_type(read.get(), 0) != SQLITE_NULL) {
            // The text as our LIKE receives it.
            const auto* text = reinterpret_cast<const char*>(utf8 ? sqlite3_column_blob(read.get(), 0)
                                                                  : sqlite3_column_text(read.get(), 0));
            keep = matches(std::string_view(text ? text : "", size_t(sqlite3_column_bytes(read.get(), 0))));
        } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            throw ContentIndex::Unusable("search index: reading a document failed");
        }
        sqlite3_reset(read.get());
        if (!keep)
            rejected.add(rowid);
    }
    return rejected;
}

// A second read-only connection to the file of `db`'s main database, as
// `db` reads it; nullptr where there is none to be had.
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Reader = std::unique_ptr<sqlite3, Closer>;

// Sets `opened` to read its pages as `db` reads them: through a map of the
// file where `db` maps it, else copied (PagesCopied.h). False when that
// could not be set.
bool readAsTheFirst(sqlite3* db, sqlite3* opened)
{
    sqlite3_int64 mapLimit = 0;
    sqlite3_stmt* limit = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA main.mmap_size", -1, &limit, nullptr) == SQLITE_OK
        && sqlite3_step(limit) == SQLITE_ROW)
        mapLimit = sqlite3_column_int64(limit, 0);
    sqlite3_finalize(limit);
    if (mapLimit <= 0)
        return Sqlite::readPagesCopied(opened);
    const std::string set = "PRAGMA mmap_size=" + std::to_string(mapLimit);
    return sqlite3_exec(opened, set.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

Reader readerBeside(sqlite3* db)
{
    // Rows written in a transaction under way are not seen by another
    // connection.
    if (sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE)
        return nullptr;
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file)
        return nullptr;
    sqlite3_vfs* vfs = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs)
        return nullptr;
    sqlite3* opened = nullptr;
    // Read-only, and never a URI: the name is the file's, as `db` opened it.
    const int rc = sqlite3_open_v2(file, &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, vfs->zName);
    Reader reader(opened);
    if (rc != SQLITE_OK)
        return nullptr;
    if (!readAsTheFirst(db, opened))
        return nullptr;
    // Its own read transaction, on a state of the file whose index still
    // stands: a change since `db` read it (by whatever program) would show
    // as an index no longer current, and everything is then read through
    // `db` alone.
    if (sqlite3_exec(opened, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK
        || ContentIndex::state(opened) != ContentIndex::State::Current)
        return nullptr;
    return reader;
}

} // namespace

void narrow(sqlite3* db, PostingSet& candidates, std::vector<std::string> patterns, bool all, bool variants)
{
    if (patterns.empty() || candidates.isEmpty())
        return;
    // A folded search compares folded texts with folded words, as the scan does.
    if (variants) {
        for (std::string& p : patterns)
            p = VariantLike::foldPattern(p, 0);
    }
    const std::vector<uint32_t> rowids = candidates.values();
    Reader second = rowids.size() >= CheckedOnTwoThreads ? readerBeside(db) : nullptr;
    if (!second) {
        candidates.subtract(rejectedOf(db, rowids, patterns, all, variants));
        return;
    }
    const std::span<const uint32_t> whole(rowids);
    const size_t half = rowids.size() / 2;
    PostingSet laterRejected;
    std::exception_ptr laterFailure;
    std::thread later([&] {
        try {
            laterRejected = rejectedOf(second.get(), whole.subspan(half), patterns, all, variants);
        } catch (...) {
            laterFailure = std::current_exception();
        }
    });
    std::exception_ptr failure;
    PostingSet rejected;
    try {
        rejected = rejectedOf(db, whole.first(half), patterns, all, variants);
    } catch (...) {
        failure = std::current_exception();
    }
    later.join();
    if (failure)
        std::rethrow_exception(failure);
    if (laterFailure)
        std::rethrow_exception(laterFailure);
    rejected.unite(laterRejected);
    candidates.subtract(rejected);
}

} // namespace Orvanta::IndexedSearch
