// XXH3 compiled for AVX2 (this file alone is built with -mavx2). It holds
// nothing else, so that no code shared with the rest of the program, an
// inline function of a header say, is ever compiled for AVX2 here and then
// run on a processor without it.
#include "platform/collection/PageHash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#if defined(__x86_64__) && !defined(__AVX2__)
#error "this file must be compiled with -mavx2"
#endif

namespace Orvanta::PageHash {

uint64_t withAvx2(const void* data, size_t bytes, uint64_t seed)
{
    return XXH3_64bits_withSeed(data, bytes, seed);
}

} // namespace Orvanta::PageHash
