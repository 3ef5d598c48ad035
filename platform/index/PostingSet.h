// A set of document numbers (rowids from 0 to 2^32 - 1), compressed: the
// posting sets of the content index and the results computed from them.
// A thin value type over CRoaring, so that the rest of the program never sees
// the library. The stored form is the smallest of three: CRoaring's portable
// format, checked for sound counts and order before the library reads it
// (PortableSetCheck.h), a list of the gaps between members (a byte or more
// each), or the same gaps in bits (GapBits.h). Most stored sets are small
// (real text has a great many pairs in one to three documents), and there
// the portable format's headers are most of the bytes: a set of one
// document takes 18 bytes portable and 3 or 4 as a list; where members lie
// a few dozen apart, a gap takes 5 to 7 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct roaring_bitmap_s;

namespace Orvanta {

class PostingSet {
public:
    PostingSet();
    ~PostingSet();
    PostingSet(const PostingSet& other);
    PostingSet& operator=(const PostingSet& other);
    PostingSet(PostingSet&& other) noexcept;
    PostingSet& operator=(PostingSet&& other) noexcept;

    // Adds in ascending order is fastest, but any order works.
    void add(uint32_t value);
    void addMany(const uint32_t* values, size_t count);
    // Every value from `first` to `last`, both included.
    void addRange(uint32_t first, uint32_t last);
    bool contains(uint32_t value) const;
    uint64_t size() const;
    bool isEmpty() const;

    void intersectWith(const PostingSet& other);
    // The members both hold, as a new set (cheaper than a copy intersected).
    static PostingSet intersection(const PostingSet& a, const PostingSet& b);
    // The members both hold, counted without making their set.
    uint64_t sizeOfIntersection(const PostingSet& other) const;
    void unite(const PostingSet& other);
    void subtract(const PostingSet& other);

    // The members in ascending order.
    std::vector<uint32_t> values() const;
    template <typename F>
    void forEach(F&& f) const
    {
        for (uint32_t v : values())
            f(v);
    }

    // Compacts runs before the set is stored.
    void optimize();
    // How a set is stored: in the fewest bytes, or (for tables the build
    // reads back once and drops) in the fewest bytes of the two forms that
    // are quickest to write and read, the portable one and the list.
    enum class Form { Smallest, Quick };
    std::string serialize(Form form = Form::Smallest) const;
    // The bytes serialize() would give (as costly as serializing).
    size_t serializedBytes() const;
    // About the memory the set holds, cheaply: for bounding a cache of sets.
    size_t heldBytes() const;
    // nullopt when `bytes` is not a well-formed stored set.
    static std::optional<PostingSet> deserialize(std::string_view bytes);

private:
    roaring_bitmap_s* m_set = nullptr;
};

} // namespace Orvanta
