/*
 * Stores one run's posting set relative to the documents of its two shorter runs, and reads it
 * back; it also caches such sets by stored key. encode and decode agree on a one-byte marker: '+'
 * is followed by the set itself, '-' by the shorter runs' documents that the set lacks. decode
 * rebuilds a '-' set from `within`, cut down to the run's own rowid range. RunSetCache::get first
 * looks under a shared lock and reads the blob under the connection mutex. It then deserializes
 * with no lock held, and inserts under an exclusive lock, keeping any set another thread inserted
 * first.
 */
#include "platform/index/RelativeSets.h"

#include "platform/index/GramSetBuilder.h"

#include <sqlite3.h>

#include <bit>
#include <mutex>

namespace Orvanta::RelativeSets {

using namespace IndexStorage;

namespace {

constexpr int RunBits = GramSetBuilder::RunBits;
constexpr char Explicit = '+';
constexpr char Complement = '-';

} // namespace

std::string encode(PostingSet set, PostingSet within)
{
    within.subtract(set);
    // Ties keep the explicit form. Example: a set of 100 documents within 103 leaves 3 after the
    // subtraction, and 3 < 100 selects '-' with 3 rowids stored.
    const bool complement = within.size() < set.size();
    PostingSet& stored = complement ? within : set;
    stored.optimize();
    return std::string(1, complement ? Complement : Explicit) + stored.serialize();
}

std::optional<PostingSet> decode(std::string_view payload, uint32_t run, const PostingSet& within)
{
    if (payload.empty() || (payload[0] != Explicit && payload[0] != Complement))
        return std::nullopt;
    std::optional<PostingSet> part = PostingSet::deserialize(payload.substr(1));
    // A payload that fails to deserialize gives nullopt here, whichever marker it has.
    if (!part || payload[0] == Explicit)
        return part;
    PostingSet inRun;
    // `within` may hold rowids of other runs, so only this run's span, from run << RunBits up to
    // that value with every low bit set, is kept before the stored part is removed.
    inRun.addRange(run << RunBits, (run << RunBits) | ((1u << RunBits) - 1));
    inRun.intersectWith(within);
    inRun.subtract(*part);
    return inRun;
}

std::shared_ptr<const PostingSet> RunSetCache::get(uint64_t storedKey)
{
    {
        std::shared_lock lock(m_lock);
        auto found = m_sets.find(storedKey);
        if (found != m_sets.end())
            return found->second;
    }
    // Only the read holds the connection; the set is made from a copy of
    // its bytes without any lock, so that other threads find theirs
    // meanwhile.
    std::string blob;
    // Tells "no row", which caches an empty set, apart from a row that was read.
    bool present = false;
    {
        std::lock_guard lock(m_reading);
        sqlite3_stmt* st = m_lookup.get();
        // Reset before binding so that the statement starts from its first row on every call.
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, std::bit_cast<sqlite3_int64>(storedKey));
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            present = true;
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, 0));
            // A NULL blob pointer comes with zero bytes, which gives an empty string.
            blob.assign(bytes ? bytes : "", size_t(sqlite3_column_bytes(st, 0)));
        }
        // Reset before any throw, so the statement never keeps its read open past this block.
        sqlite3_reset(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw sqliteError(m_db, rc, m_what);
    }
    PostingSet set;
    if (present) {
        std::optional<PostingSet> read = PostingSet::deserialize(checkedPayload(blob.data(), int(blob.size())));
        if (!read)
            throw malformedError(m_what);
        set = std::move(*read);
    }
    std::lock_guard lock(m_lock);
    // Another thread may have read it meanwhile: theirs is kept.
    auto found = m_sets.find(storedKey);
    if (found != m_sets.end())
        return found->second;
    // Held within a bound: when full, it starts again empty.
    const size_t bytes = set.heldBytes() + 64;
    if (m_bytes + bytes > MostBytes) {
        m_sets.clear();
        m_bytes = 0;
    }
    m_bytes += bytes;
    return m_sets.emplace(storedKey, std::make_shared<const PostingSet>(std::move(set))).first->second;
}

} // namespace Orvanta::RelativeSets
