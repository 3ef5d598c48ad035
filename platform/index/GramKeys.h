// A set of grams' keys for the build's look-ups while it reads every
// character of the content: which pairs (FrequentPairs.h) or triples
// (FrequentTriples.h) get longer runs gathered after them. Open addressing
// over one array, at most half full, so that a look-up is a probe or two.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvanta {

class GramKeys {
public:
    // `key` is anything but UINT64_MAX.
    void add(uint64_t key)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        size_t i = slotOf(key);
        while (m_slots[i] != Empty && m_slots[i] != key)
            i = (i + 1) & m_mask;
        if (m_slots[i] == Empty) {
            m_slots[i] = key;
            ++m_count;
        }
    }

    bool contains(uint64_t key) const
    {
        if (m_count == 0)
            return false;
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            if (m_slots[i] == key)
                return true;
            if (m_slots[i] == Empty)
                return false;
        }
    }

    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }

private:
    static constexpr uint64_t Empty = UINT64_MAX;
    size_t slotOf(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); }

    // Twice the room, and everything placed again.
    void grow()
    {
        const std::vector<uint64_t> old = std::move(m_slots);
        const size_t size = old.empty() ? 64 : old.size() * 2;
        m_slots.assign(size, Empty);
        m_mask = size - 1;
        m_shift = 64 - std::countr_zero(size);
        m_count = 0;
        for (const uint64_t key : old) {
            if (key != Empty)
                add(key);
        }
    }

    std::vector<uint64_t> m_slots;
    size_t m_mask = 0;
    int m_shift = 64;
    size_t m_count = 0;
};

} // namespace Orvanta
