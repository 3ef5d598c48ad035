// Work items shared between the caller's thread and a few more, for the
// parts of a build that are pure arithmetic on sets already read: encoding a
// batch of gathered sets beside their shorter runs' sets takes most of the
// time after gathering, and without this it ran on one processor while the
// others waited.
//
// Each thread takes the next item not yet taken, so uneven items even out.
// The first exception any item throws stops the handing out and reaches the
// caller once every thread has finished its item in hand; items are never
// run twice, and none after a failure.
//
// Usage:
//
//   ParallelWork::forEach(threads, items.size(), [&](size_t i) { encode(items[i]); });
#pragma once

#include <cstddef>
#include <functional>

namespace Orvanta::ParallelWork {

// Runs `work(i)` for every i from 0 to count - 1 on the caller's thread and
// up to `threads` - 1 more (none when threads is 1 or the items few), and
// returns when all are done. Rethrows the first failure.
void forEach(int threads, size_t count, const std::function<void(size_t)>& work);

} // namespace Orvanta::ParallelWork
