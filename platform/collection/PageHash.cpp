/*
 * Hashes page bytes with seeded 64-bit XXH3, choosing once between the AVX2 build and this file's
 * default build by what the running processor supports; both give the same value.
 */
#include "platform/collection/PageHash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Orvanta::PageHash {

uint64_t withSse2(const void* data, size_t bytes, uint64_t seed)
{
    return XXH3_64bits_withSeed(data, bytes, seed);
}

bool avx2Available()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    // On other architectures withSse2 is always used, whatever instructions the target has.
    return false;
#endif
}

uint64_t of(const void* data, size_t bytes, uint64_t seed)
{
    // Chosen at the first call and never changed after.
    static const auto hash = avx2Available() ? &withAvx2 : &withSse2;
    return hash(data, bytes, seed);
}

} // namespace Orvanta::PageHash
