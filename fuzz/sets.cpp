// A stored set is read from a file anyone may have written: any bytes must
// either be refused or read as a set that is sound to use (its members
// ascending and as many as it counts, whatever is done with it) and that is
// stored back the same way and reads back the same. Both stored forms: the
// list after its tag, and CRoaring's portable format.
#include "platform/index/PostingSet.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<Orvanta::PostingSet> set = Orvanta::PostingSet::deserialize(bytes);
    if (!set)
        return 0;
    const std::vector<uint32_t> members = set->values();
    require(members.size() == set->size());
    require(std::adjacent_find(members.begin(), members.end(), std::greater_equal<uint32_t>()) == members.end());
    for (const uint32_t member : members)
        require(set->contains(member));

    // What a search does with a set read from the index.
    Orvanta::PostingSet dense;
    dense.addRange(0, 3 * 65536);
    Orvanta::PostingSet both = Orvanta::PostingSet::intersection(*set, dense);
    require(both.size() == set->sizeOfIntersection(dense));
    require(both.values().size() == both.size());
    Orvanta::PostingSet either = dense;
    either.unite(*set);
    either.subtract(both);
    require(either.values().size() == either.size());

    const std::string stored = set->serialize();
    require(stored.size() == set->serializedBytes());
    const std::optional<Orvanta::PostingSet> again = Orvanta::PostingSet::deserialize(stored);
    require(again && again->values() == members && again->serialize() == stored);
    return 0;
}
