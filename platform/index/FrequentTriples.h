// The triples whose runs of four characters get sets of their own: triples
// in at least the index's floor of documents (ContentIndex.h), as the
// pairs are for the triples (FrequentPairs.h).
//
// A build learns them while it stores the triples' sets (TripleSets::encode)
// and then gathers the runs of four whose two triples are both here, in a
// third round over the content. A word of four characters is then answered
// from the index alone, where before every document holding its triples was
// read: in formulaic text nearly all of them hold it, so nearly all were
// read for nothing but a proof.
#pragma once

#include "platform/index/GramKeys.h"

#include <cstddef>
#include <cstdint>

namespace Orvanta {

class FrequentTriples {
public:
    // Adds a triple of the BMP (others have no sets: passed over).
    void add(char32_t a, char32_t b, char32_t c)
    {
        if ((a | b | c) < 0x10000)
            m_keys.add(key(a, b, c));
    }

    bool empty() const { return m_keys.empty(); }
    size_t size() const { return m_keys.size(); }

    bool contains(char32_t a, char32_t b, char32_t c) const
    {
        return (a | b | c) < 0x10000 && m_keys.contains(key(a, b, c));
    }

private:
    static uint64_t key(char32_t a, char32_t b, char32_t c)
    {
        return (uint64_t(a) << 32) | (uint64_t(b) << 16) | c;
    }
    GramKeys m_keys;
};

} // namespace Orvanta
