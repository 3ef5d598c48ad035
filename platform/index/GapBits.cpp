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

// Bits written low bit first into a buffer of the right size.
class BitWriter {
public:
    explicit BitWriter(char* out) : m_out(out) {}

    // `count` at most 32.
    void put(uint64_t bits, int count)
    {
        m_buffer |= bits << m_held;
        m_held += count;
        if (m_held >= 32) {
            for (int i = 0; i < 4; ++i)
                *m_out++ = char((m_buffer >> (8 * i)) & 0xFF);
            m_buffer >>= 32;
            m_held -= 32;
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
        for (; m_held > 0; m_held -= 8) {
            *m_out++ = char(m_buffer & 0xFF);
            m_buffer >>= 8;
        }
        m_held = 0;
    }

private:
    char* m_out;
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
    // The bits of each k around the mean's logarithm, in one pass.
    const int lowest = std::max(0, centre - 1);
    const int highest = std::min(MostLowBits, centre + 1);
    // A k beyond the highest (past 31) is never taken: its count starts at the limit.
    const uint64_t limit = below > head ? uint64_t(below - head) * 8 : 0;
    uint64_t bits[3] = {limit, limit, limit};
    for (int k = lowest; k <= highest; ++k)
        bits[k - lowest] = uint64_t(k + 1) * codes;
    // Given up once every k has reached the limit: none is taken then.
    for (size_t i = 1; i < n && std::min({bits[0], bits[1], bits[2]}) < limit; ++i) {
        const uint64_t gap = members[i] - members[i - 1] - 1;
        bits[0] += gap >> lowest;
        bits[1] += gap >> (lowest + 1);
        bits[2] += gap >> (lowest + 2);
    }
    int bestK = -1;
    uint64_t bestBits = UINT64_MAX;
    for (int k = lowest; k <= highest; ++k) {
        if (bits[k - lowest] < bestBits && bits[k - lowest] < limit) {
            bestBits = bits[k - lowest];
            bestK = k;
        }
    }
    if (bestK < 0 || head + (bestBits + 7) / 8 >= below)
        return {};
    std::string out;
    out += char(FirstTag + bestK);
    IndexStorage::appendLeb128(out, uint32_t(codes));
    IndexStorage::appendLeb128(out, members.front());
    const size_t start = out.size();
    // Room for the last 4-byte store of put(), cut off at the end.
    out.resize(start + (bestBits + 7) / 8 + 4);
    BitWriter writer(out.data() + start);
    const uint64_t lowMask = (uint64_t(1) << bestK) - 1;
    for (size_t i = 1; i < n; ++i) {
        const uint64_t gap = members[i] - members[i - 1] - 1;
        writer.ones(gap >> bestK);
        writer.put(0, 1);
        writer.put(gap & lowMask, bestK);
    }
    writer.finish();
    out.resize(start + (bestBits + 7) / 8);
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
    const uint64_t lowMask = (uint64_t(1) << k) - 1;
    for (uint32_t i = 0; i < codes; ++i) {
        refill();
        uint64_t high = 0;
        int ones = std::countr_one(buffer);
        if (ones + 1 + k <= held) {
            // The whole code is in the buffer, as nearly always.
            high = uint64_t(ones);
            const int used = ones + 1 + k;
            const uint64_t low = ones + 1 >= 64 ? 0 : (buffer >> (ones + 1)) & lowMask;
            buffer = used >= 64 ? 0 : buffer >> used;
            held -= used;
            const uint64_t member = previous + 1 + ((high << k) | low);
            if (high > mostHigh || member > UINT32_MAX)
                return false;
            out.push_back(uint32_t(member));
            previous = member;
            continue;
        }
        // A long run of 1 bits, or a code across the end of the buffer.
        for (;;) {
            if (held == 0)
                return false;
            ones = std::countr_one(buffer);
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
            refill();
        }
        if (high > mostHigh)
            return false;
        refill();
        if (held < k)
            return false;
        const uint64_t low = buffer & lowMask;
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
