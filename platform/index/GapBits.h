// A posting set's third stored form (PostingSet.h): its gaps in bits. The
// list form takes a byte a member at least, two where members lie more than
// 128 apart; the documents of a common pair of real text lie a few dozen
// apart, where a gap needs 5 to 7 bits. So each gap, less one, is written
// as a Rice code: its bits above the lowest k as that many 1 bits and a 0,
// then its lowest k bits as they are, k chosen for the set (the one of the
// three around the mean gap's logarithm that takes the fewest bytes).
//
//   [0x40 + k] [LEB128 members - 1] [LEB128 first member] [the codes, low bit
//   first, the last byte filled up with 0 bits]
//
// A set of one member stays a list, where it takes 2 to 6 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Orvanta::GapBits {

constexpr unsigned char FirstTag = 0x40;
constexpr int MostLowBits = 31;
// Sets of this many members or more are not written in this form: CRoaring
// holds them as bitsets, which a search intersects far faster than it
// reads gaps back (a tenth more time for the AND of two words at 140k).
constexpr uint64_t MostMembers = 4096;

// Whether a stored set's first byte says this form.
constexpr bool isTag(unsigned char byte)
{
    return byte >= FirstTag && byte <= FirstTag + MostLowBits;
}

// The form of `members` (ascending, at least two) if it takes fewer than
// `below` bytes, else an empty string.
std::string encodeBelow(const std::vector<uint32_t>& members, size_t below);

// Appends the members `bytes` (tag included) hold to `out`; false when they
// are not well-formed: numbers cut short or longer than they need, fewer
// codes than the count, a member beyond 2^32 - 1, bits left after the last
// code that are not the last byte's 0 bits.
bool decode(std::string_view bytes, std::vector<uint32_t>& out);

} // namespace Orvanta::GapBits
