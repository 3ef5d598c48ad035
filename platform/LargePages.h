// Large buffers backed by 2 MB pages. A buffer of many megabytes that is
// written once from start to end (a result list's text, the postings of an
// index build) costs the kernel one fault for every 4 KB page at its first
// touch; on a virtual machine each of those faults is dear, and for a result
// list of 140,000 titles the faults took longer than copying the titles.
// Backed by 2 MB pages, the same buffer takes one fault per 2 MB.
//
// This is advice only: the kernel follows it where transparent huge pages
// are enabled for advised memory (the usual "madvise" setting) and ignores it
// otherwise. It must be given before the buffer is first written, and only
// whole 2 MB pages inside the buffer are advised, so that memory of other
// allocations is never touched by it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace Orvanta::LargePages {

constexpr size_t PageBytes = size_t(2) << 20;

inline void advise(void* data, size_t bytes)
{
    if (!data || bytes < PageBytes)
        return;
    const auto begin = (reinterpret_cast<uintptr_t>(data) + PageBytes - 1) & ~uintptr_t(PageBytes - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~uintptr_t(PageBytes - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Reserves room for `count` elements in a vector, advised for large pages
// when the vector moves to new room (before its elements are written there:
// call it before resize() or assign()).
template <typename Vector>
void reserve(Vector& v, size_t count)
{
    if (count <= v.capacity())
        return;
    v.reserve(count);
    advise(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(typename Vector::value_type));
}

} // namespace Orvanta::LargePages
