/*
 * Checks that bytes in the portable layout describe a sound set before the library reads them.
 * isSoundPortableSet reads the cookie to learn the container count and whether run flags and
 * offsets follow, then walks the containers in order. For each one it checks the key from its
 * header and its offset if present, then hands the body to soundRuns, soundArray or soundBitset,
 * chosen by the run flag and the header's count. Reader keeps one position, and every read relies
 * on a has() check made before it.
 */
#include "platform/index/PortableSetCheck.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace Orvanta {

namespace {

constexpr uint32_t CookieWithoutRuns = 12346;
constexpr uint16_t CookieWithRuns = 12347;
// With runs, sets of fewer containers than this carry no offsets.
constexpr uint32_t OffsetsFrom = 4;
// An array holds at most 4,096 members; a container that counts more must be a bitset of 8,192
// bytes (65,536 bits).
constexpr uint32_t LargestArray = 4096;
constexpr size_t BitsetBytes = 8192;

// Little-endian reads that never pass the end of the bytes.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    // Written as the room that is left, so no sum can overflow; it relies on m_at never passing
    // the end, which callers keep by checking before they skip or seek.
    bool has(size_t count) const { return m_bytes.size() - m_at >= count; }
    bool atEnd() const { return m_at == m_bytes.size(); }
    size_t at() const { return m_at; }
    void seek(size_t at) { m_at = at; }

    uint16_t u16At(size_t at) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data()) + at;
        return uint16_t(p[0] | (p[1] << 8));
    }
    uint16_t u16()
    {
        const uint16_t v = u16At(m_at);
        m_at += 2;
        return v;
    }
    uint32_t u32()
    {
        const uint32_t v = uint32_t(u16At(m_at)) | (uint32_t(u16At(m_at + 2)) << 16);
        m_at += 4;
        return v;
    }
    const char* here() const { return m_bytes.data() + m_at; }
    void skip(size_t count) { m_at += count; }

private:
    std::string_view m_bytes;
    size_t m_at = 0;
};

bool soundArray(Reader& in, uint32_t count)
{
    if (count > LargestArray || !in.has(size_t(count) * 2))
        return false;
    uint32_t previous = in.u16();
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t value = in.u16();
        if (value <= previous)
            return false;
        previous = value;
    }
    return true;
}

bool soundBitset(Reader& in, uint32_t count)
{
    // A count of 4,096 or fewer has to be an array, so a bitset is only accepted for more.
    if (count <= LargestArray || !in.has(BitsetBytes))
        return false;
    uint64_t held = 0;
    for (size_t i = 0; i < BitsetBytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, in.here() + i, 8);
        held += uint64_t(std::popcount(word));
    }
    in.skip(BitsetBytes);
    return held == count;
}

bool soundRuns(Reader& in, uint32_t count)
{
    if (!in.has(2))
        return false;
    const uint32_t runs = in.u16();
    if (runs == 0 || !in.has(size_t(runs) * 4))
        return false;
    uint64_t held = 0;
    int64_t previousEnd = -1;
    for (uint32_t i = 0; i < runs; ++i) {
        const uint32_t start = in.u16();
        // A run is stored as its start and its length less one: start 10 with 2 covers 10 to 12,
        // three members.
        const uint32_t end = start + in.u16();
        if (int64_t(start) <= previousEnd || end > 0xFFFF)
            return false;
        held += end - start + 1;
        previousEnd = end;
    }
    return held == count;
}

} // namespace

bool isSoundPortableSet(std::string_view bytes)
{
    Reader in(bytes);
    if (!in.has(4))
        return false;
    const uint32_t cookie = in.u32();
    uint32_t containers = 0;
    size_t runFlags = 0; // where the flags of run containers begin, if any
    bool withOffsets = true;
    if (cookie == CookieWithoutRuns) {
        if (!in.has(4))
            return false;
        containers = in.u32();
        if (containers > 65536)
            return false;
    } else if ((cookie & 0xFFFF) == CookieWithRuns) {
        // With runs, the high half of the cookie holds the container count less one, giving 1 to
        // 65,536 containers; the flags take a bit per container, so 9 containers take 2 bytes.
        containers = (cookie >> 16) + 1;
        runFlags = in.at();
        if (!in.has((containers + 7) / 8))
            return false;
        in.skip((containers + 7) / 8);
        // With runs, fewer than four containers store no offsets.
        withOffsets = containers >= OffsetsFrom;
    } else {
        return false;
    }
    const size_t headers = in.at();
    if (!in.has(size_t(containers) * 4))
        return false;
    in.skip(size_t(containers) * 4);
    // The offsets, where present, must name where each container is found
    // in order, so that a reader going by them reads what is checked here.
    size_t offsets = 0;
    if (withOffsets) {
        offsets = in.at();
        if (!in.has(size_t(containers) * 4))
            return false;
        in.skip(size_t(containers) * 4);
    }
    int64_t previousKey = -1;
    for (uint32_t i = 0; i < containers; ++i) {
        const uint32_t key = in.u16At(headers + 4 * i);
        // The header stores the member count less one, so a stored 0 means one member.
        const uint32_t count = uint32_t(in.u16At(headers + 4 * i + 2)) + 1;
        if (int64_t(key) <= previousKey)
            return false;
        previousKey = key;
        if (withOffsets) {
            Reader offset(bytes);
            offset.seek(offsets + 4 * i);
            // The offset must equal the position reached, so the containers lie back to back in
            // header order.
            if (offset.u32() != in.at())
                return false;
        }
        // runFlags is zero only when there are no flags, because the flags always start after the
        // 4-byte cookie.
        const bool isRun = runFlags
            && (static_cast<unsigned char>(bytes[runFlags + i / 8]) >> (i % 8)) & 1;
        const bool sound = isRun ? soundRuns(in, count)
                         : count <= LargestArray ? soundArray(in, count)
                                                 : soundBitset(in, count);
        if (!sound)
            return false;
    }
    // Bytes left over after the last container make the set unsound.
    return in.atEnd();
}

} // namespace Orvanta
