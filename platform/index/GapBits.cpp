#include "platform/index/GapBits.h"

#include "platform/index/IndexStorage.h"

#include <algorithm>
#include <bit>

namespace Orvanta::GapBits {

namespace {

size_t lebBytes(uint64_t value)
{
    size_t bytes = 1;
    for (; value >= 0x80; value >>= 7)
        ++bytes;
    return bytes;
}

// Bits appended low bit first.
class BitWriter {
public:
    explicit BitWriter(std::string& out) : m_out(out) {}

    // `count` at most 32.
    void put(uint64_t bits, int count)
    {
        m_buffer |= bits << m_held;
        m_held += count;
        for (; m_held >= 8; m_held -= 8) {
            m_out += char(m_buffer & 0xFF);
            m_buffer >>= 8;
        }
    }
    void ones(uint64_t count)
    {
        for (; count >= 32; count -= 32)
            put(0xFFFFFFFFu, 32);
        put((uint64_t(1) << count) - 1, int(count));
    }
    void finish()
    {
        if (m_held > 0)
            m_out += char(m_buffer & 0xFF);
        m_buffer = 0;
        m_held = 0;
    }

private:
    std::string& m_out;
    uint64_t m_buffer = 0;
    int m_held = 0;
};

} // namespace

std::string encodeBelow(const std::vector<uint32_t>& members, size_t below)
{
    const size_t n = members.size();
    if (n < 2)
        return {};
    const uint64_t codes = n - 1;
    const uint64_t mean = (uint64_t(members.back()) - members.front() - codes) / codes;
    const int centre = mean ? int(std::bit_width(mean)) - 1 : 0;
    const size_t head = 1 + lebBytes(codes) + lebBytes(members.front());
    int bestK = -1;
    uint64_t bestBits = UINT64_MAX;
    for (int k = std::max(0, centre - 1); k <= std::min(MostLowBits, centre + 1); ++k) {
        uint64_t bits = uint64_t(k + 1) * codes;
        for (size_t i = 1; i < n && head + bits / 8 < below; ++i)
            bits += uint64_t(members[i] - members[i - 1] - 1) >> k;
        if (bits < bestBits) {
            bestBits = bits;
            bestK = k;
        }
    }
    if (bestK < 0 || head + (bestBits + 7) / 8 >= below)
        return {};
    std::string out;
    out.reserve(head + (bestBits + 7) / 8);
    out += char(FirstTag + bestK);
    IndexStorage::appendLeb128(out, uint32_t(codes));
    IndexStorage::appendLeb128(out, members.front());
    BitWriter bits(out);
    const uint64_t lowMask = (uint64_t(1) << bestK) - 1;
    for (size_t i = 1; i < n; ++i) {
        const uint64_t gap = members[i] - members[i - 1] - 1;
        bits.ones(gap >> bestK);
        bits.put(0, 1);
        bits.put(gap & lowMask, bestK);
    }
    bits.finish();
    return out;
}

bool decode(std::string_view bytes, std::vector<uint32_t>& out)
{
    if (bytes.empty() || !isTag(static_cast<unsigned char>(bytes[0])))
        return false;
    const int k = static_cast<unsigned char>(bytes[0]) - FirstTag;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data()) + 1;
    const auto* end = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
    uint32_t codes = 0, first = 0;
    if (!IndexStorage::readLeb128(at, end, codes) || !IndexStorage::readLeb128(at, end, first))
        return false;
    // Each code takes k + 1 bits at least: a count the bytes cannot hold is
    // refused before any room is taken for it.
    if (uint64_t(codes) * uint64_t(k + 1) > uint64_t(end - at) * 8)
        return false;
    out.reserve(out.size() + size_t(codes) + 1);
    out.push_back(first);
    // A high part beyond this makes a gap beyond 32 bits.
    const uint64_t mostHigh = uint64_t(UINT32_MAX) >> k;
    uint64_t previous = first;
    uint64_t buffer = 0; // the bits read ahead, the next one lowest; none above `held`
    int held = 0;
    const auto refill = [&] {
        for (; held <= 56 && at < end; held += 8)
            buffer |= uint64_t(*at++) << held;
    };
    for (uint32_t i = 0; i < codes; ++i) {
        uint64_t high = 0;
        for (;;) {
            refill();
            if (held == 0)
                return false;
            const int ones = std::countr_one(buffer);
            if (ones < held) {
                high += uint64_t(ones);
                buffer = ones + 1 >= 64 ? 0 : buffer >> (ones + 1);
                held -= ones + 1;
                break;
            }
            high += uint64_t(held);
            buffer = 0;
            held = 0;
            if (high > mostHigh)
                return false;
        }
        if (high > mostHigh)
            return false;
        refill();
        if (held < k)
            return false;
        const uint64_t low = buffer & ((uint64_t(1) << k) - 1);
        buffer >>= k;
        held -= k;
        const uint64_t member = previous + 1 + ((high << k) | low);
        if (member > UINT32_MAX)
            return false;
        out.push_back(uint32_t(member));
        previous = member;
    }
    // Nothing after the last code but the 0 bits that fill its byte.
    return at == end && held < 8 && buffer == 0;
}

} // namespace Orvanta::GapBits
