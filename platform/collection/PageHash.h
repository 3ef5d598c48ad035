// The hash behind every page checksum (PageChecksums.h): XXH3, 64 bits,
// seeded. Which instructions compute it is chosen once, by the processor the
// program runs on: AVX2 where there is one, else the SSE2 that every x86-64
// has. The value is XXH3's either way, so files written on one machine read
// on any other.
//
// Why it matters: a search that reads most of a large collection (a word
// with "%", say) checks every page it reads, and on a mapped page the hash is
// the first to touch it. On the development machine, hashing 519 MB of a
// mapped file took 134 ms with SSE2 and 89 ms with AVX2 on one thread; on
// pages already in the cache, 41 against 13 ms. AVX-512 was tried before and
// dropped: with both threads hashing, it made such a search slower.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvanta::PageHash {

uint64_t of(const void* data, size_t bytes, uint64_t seed);

// The two, for the test that they agree.
uint64_t withSse2(const void* data, size_t bytes, uint64_t seed);
uint64_t withAvx2(const void* data, size_t bytes, uint64_t seed);
bool avx2Available();

} // namespace Orvanta::PageHash
