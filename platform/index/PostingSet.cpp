#include "platform/index/PostingSet.h"

#include "platform/index/GapBits.h"
#include "platform/index/IndexStorage.h"
#include "platform/index/PortableSetCheck.h"

#include <roaring/roaring.h>

#include <array>
#include <new>
#include <utility>
#include <vector>

namespace Orvanta {

namespace {

roaring_bitmap_t* created(roaring_bitmap_t* set)
{
    if (!set)
        throw std::bad_alloc();
    return set;
}

// The list form: this tag, then each member as a LEB128 number, the first as
// it is and every later one as its gap after the one before, less one. No
// portable set begins with it: their cookie's first byte is 0x3A or 0x3B;
// nor does the form of gaps in bits (GapBits.h), whose tags are 0x40 to 0x5F.
constexpr char ListTag = 0x01;

// The list form of `members` when it is smaller than `portable` bytes, else
// an empty string. Written in one pass over the members, given up as soon
// as it reaches the portable form's size.
std::string listBelow(const std::vector<uint32_t>& members, size_t portable)
{
    // Every member takes a byte at least.
    if (members.size() + 1 >= portable)
        return {};
    std::string out;
    out.reserve(portable + 4); // room for the last number that passes the limit
    out += ListTag;
    uint32_t next = 0;
    for (const uint32_t member : members) {
        IndexStorage::appendLeb128(out, member - next);
        next = member + 1;
        if (out.size() >= portable)
            return {};
    }
    return out;
}

// The set of a list's bytes (after the tag); nullptr when they are not a
// well-formed list: a number cut short, longer than it needs or beyond 32
// bits, or a member beyond 2^32 - 1.
roaring_bitmap_t* readList(std::string_view bytes)
{
    roaring_bitmap_t* set = created(roaring_bitmap_create());
    std::array<uint32_t, 256> block;
    size_t held = 0;
    uint64_t next = 0; // the least the next member may be
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    while (at < end) {
        uint32_t n = 0;
        if (!IndexStorage::readLeb128(at, end, n) || next + n > UINT32_MAX) {
            roaring_bitmap_free(set);
            return nullptr;
        }
        const uint64_t value = next + n;
        block[held++] = uint32_t(value);
        next = value + 1;
        if (held == block.size()) {
            roaring_bitmap_add_many(set, held, block.data());
            held = 0;
        }
    }
    roaring_bitmap_add_many(set, held, block.data());
    return set;
}

} // namespace

PostingSet::PostingSet() : m_set(created(roaring_bitmap_create())) {}

PostingSet::~PostingSet()
{
    if (m_set)
        roaring_bitmap_free(m_set);
}

PostingSet::PostingSet(const PostingSet& other) : m_set(created(roaring_bitmap_copy(other.m_set))) {}

PostingSet& PostingSet::operator=(const PostingSet& other)
{
    if (this != &other) {
        PostingSet copy(other);
        std::swap(m_set, copy.m_set);
    }
    return *this;
}

// A moved-from set is empty, never null.
PostingSet::PostingSet(PostingSet&& other) noexcept : m_set(std::exchange(other.m_set, nullptr))
{
    other.m_set = roaring_bitmap_create();
}

PostingSet& PostingSet::operator=(PostingSet&& other) noexcept
{
    std::swap(m_set, other.m_set);
    return *this;
}

void PostingSet::add(uint32_t value)
{
    roaring_bitmap_add(m_set, value);
}

void PostingSet::addRange(uint32_t first, uint32_t last)
{
    roaring_bitmap_add_range_closed(m_set, first, last);
}

void PostingSet::addMany(const uint32_t* values, size_t count)
{
    roaring_bitmap_add_many(m_set, count, values);
}

bool PostingSet::contains(uint32_t value) const
{
    return roaring_bitmap_contains(m_set, value);
}

uint64_t PostingSet::size() const
{
    return roaring_bitmap_get_cardinality(m_set);
}

bool PostingSet::isEmpty() const
{
    return roaring_bitmap_is_empty(m_set);
}

PostingSet PostingSet::intersection(const PostingSet& a, const PostingSet& b)
{
    roaring_bitmap_t* both = created(roaring_bitmap_and(a.m_set, b.m_set));
    PostingSet out;
    roaring_bitmap_free(out.m_set);
    out.m_set = both;
    return out;
}

uint64_t PostingSet::sizeOfIntersection(const PostingSet& other) const
{
    return roaring_bitmap_and_cardinality(m_set, other.m_set);
}

void PostingSet::intersectWith(const PostingSet& other)
{
    roaring_bitmap_and_inplace(m_set, other.m_set);
}

void PostingSet::unite(const PostingSet& other)
{
    roaring_bitmap_or_inplace(m_set, other.m_set);
}

void PostingSet::subtract(const PostingSet& other)
{
    roaring_bitmap_andnot_inplace(m_set, other.m_set);
}

std::vector<uint32_t> PostingSet::values() const
{
    std::vector<uint32_t> out(static_cast<size_t>(size()));
    roaring_bitmap_to_uint32_array(m_set, out.data());
    return out;
}

void PostingSet::optimize()
{
    roaring_bitmap_run_optimize(m_set);
    roaring_bitmap_shrink_to_fit(m_set);
}

size_t PostingSet::serializedBytes() const
{
    return serialize().size();
}

size_t PostingSet::heldBytes() const
{
    return roaring_bitmap_portable_size_in_bytes(m_set);
}

std::string PostingSet::serialize(Form form) const
{
    const size_t portable = roaring_bitmap_portable_size_in_bytes(m_set);
    const uint64_t count = roaring_bitmap_get_cardinality(m_set);
    // The gaps in bits take a bit a member at least, the list a byte. A set
    // that fills a portable bitset (4,096 members and more in a run) stays
    // one: reading its gaps back would cost a search more than its bytes.
    const bool bits = form == Form::Smallest && count < GapBits::MostMembers;
    if ((bits ? count / 8 + 3 : count + 1) < portable) {
        std::vector<uint32_t> members(static_cast<size_t>(count));
        roaring_bitmap_to_uint32_array(m_set, members.data());
        std::string list = listBelow(members, portable);
        if (bits) {
            std::string gaps = GapBits::encodeBelow(members, list.empty() ? portable : list.size());
            if (!gaps.empty())
                return gaps;
        }
        if (!list.empty())
            return list;
    }
    std::string out(portable, '\0');
    roaring_bitmap_portable_serialize(m_set, out.data());
    return out;
}

std::optional<PostingSet> PostingSet::deserialize(std::string_view bytes)
{
    roaring_bitmap_t* set = nullptr;
    if (!bytes.empty() && bytes[0] == ListTag) {
        set = readList(bytes.substr(1));
        if (!set)
            return std::nullopt;
    } else if (!bytes.empty() && GapBits::isTag(static_cast<unsigned char>(bytes[0]))) {
        std::vector<uint32_t> members;
        if (!GapBits::decode(bytes, members))
            return std::nullopt;
        set = created(roaring_bitmap_create());
        roaring_bitmap_add_many(set, members.size(), members.data());
    } else {
        // CRoaring trusts counts and order inside the bytes; see the check.
        if (!isSoundPortableSet(bytes))
            return std::nullopt;
        set = roaring_bitmap_portable_deserialize_safe(bytes.data(), bytes.size());
        if (!set)
            return std::nullopt;
        // Trailing bytes mean the stored set is not what was written.
        if (roaring_bitmap_portable_size_in_bytes(set) != bytes.size()) {
            roaring_bitmap_free(set);
            return std::nullopt;
        }
    }
    PostingSet out;
    roaring_bitmap_free(out.m_set);
    out.m_set = set;
    return out;
}

} // namespace Orvanta
