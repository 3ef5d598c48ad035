// A stored set in the list form is read from a file anyone may have
// written: any bytes after its tag must either be refused or read as a set
// that is stored back the same way and reads back the same. (The portable
// form is CRoaring's own reader.)
#include "platform/index/PostingSet.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = '\x01' + std::string(reinterpret_cast<const char*>(data), size);
    const std::optional<Orvanta::PostingSet> set = Orvanta::PostingSet::deserialize(bytes);
    if (!set)
        return 0;
    const std::string stored = set->serialize();
    if (stored.size() != set->serializedBytes())
        std::abort();
    const std::optional<Orvanta::PostingSet> again = Orvanta::PostingSet::deserialize(stored);
    if (!again || again->values() != set->values() || again->serialize() != stored)
        std::abort();
    return 0;
}
