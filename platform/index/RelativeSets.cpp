#include "platform/index/RelativeSets.h"

#include "platform/index/GramSetBuilder.h"

#include <sqlite3.h>

#include <bit>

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
    if (!part || payload[0] == Explicit)
        return part;
    PostingSet inRun;
    inRun.addRange(run << RunBits, (run << RunBits) | ((1u << RunBits) - 1));
    inRun.intersectWith(within);
    inRun.subtract(*part);
    return inRun;
}

std::shared_ptr<const PostingSet> RunSetCache::get(uint64_t storedKey)
{
    auto found = m_sets.find(storedKey);
    if (found != m_sets.end())
        return found->second;
    sqlite3_stmt* st = m_lookup.get();
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, std::bit_cast<sqlite3_int64>(storedKey));
    const int rc = sqlite3_step(st);
    PostingSet set;
    if (rc == SQLITE_ROW) {
        std::optional<PostingSet> read =
            PostingSet::deserialize(checkedPayload(sqlite3_column_blob(st, 0), sqlite3_column_bytes(st, 0)));
        if (!read)
            throw sqliteError(m_db, SQLITE_CORRUPT, m_what);
        set = std::move(*read);
    } else if (rc != SQLITE_DONE) {
        throw sqliteError(m_db, rc, m_what);
    }
    sqlite3_reset(st);
    // Held within a bound: when full, it starts again empty.
    const size_t bytes = set.serializedBytes() + 64;
    if (m_bytes + bytes > MostBytes) {
        m_sets.clear();
        m_bytes = 0;
    }
    m_bytes += bytes;
    return m_sets.emplace(storedKey, std::make_shared<const PostingSet>(std::move(set))).first->second;
}

} // namespace Orvanta::RelativeSets
