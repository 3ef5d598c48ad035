// Advice for large pages reaches exactly the whole 2 MB pages inside a
// buffer: never memory beside it, which may belong to other allocations.
#include "platform/LargePages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Orvanta {
namespace {

constexpr size_t Mb2 = LargePages::PageBytes;

// Whether the mapping holding `address` carries the "advised for huge pages"
// flag, from /proc/self/smaps; nullopt when no mapping holds it.
std::optional<bool> advisedAt(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto a = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    std::string line;
    while (std::getline(smaps, line)) {
        uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-' && line.find(' ') != std::string::npos
            && line.find(':') > line.find(' ')) {
            inside = a >= lo && a < hi;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.find(" hg") != std::string::npos;
    }
    return std::nullopt;
}

// Eight 2 MB pages of address space, the first at a 2 MB boundary, not yet touched.
class AlignedMapping {
public:
    AlignedMapping()
    {
        m_raw = ::mmap(nullptr, 9 * Mb2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_raw != MAP_FAILED)
            m_base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(m_raw) + Mb2 - 1) & ~uintptr_t(Mb2 - 1));
    }
    ~AlignedMapping()
    {
        if (m_raw != MAP_FAILED)
            ::munmap(m_raw, 9 * Mb2);
    }
    char* base() const { return m_base; }

private:
    void* m_raw = MAP_FAILED;
    char* m_base = nullptr;
};

TEST(LargePages, OnlyTheWholePagesInsideTheBufferAreAdvised)
{
    AlignedMapping map;
    ASSERT_NE(map.base(), nullptr);
    char* const b = map.base();
    // Whether this kernel keeps the advice at all.
    LargePages::advise(b + 6 * Mb2, 2 * Mb2);
    if (advisedAt(b + 6 * Mb2) != true)
        GTEST_SKIP() << "this kernel takes no advice for huge pages";

    // A buffer from just after one boundary to just before another: the two
    // whole pages between are advised, the partial ones at its ends are not.
    LargePages::advise(b + 100, 4 * Mb2 - 200);
    struct Case {
        size_t offset;
        bool advised;
    };
    for (const Case& c : std::vector<Case>{
             {0, false}, {Mb2 - 1, false}, {Mb2, true}, {3 * Mb2 - 1, true}, {3 * Mb2, false}, {5 * Mb2, false}}) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(advisedAt(b + c.offset), c.advised);
    }

    // Smaller than one page, or holding no whole page: nothing changes.
    LargePages::advise(b + 4 * Mb2, Mb2 - 1);
    LargePages::advise(b + 4 * Mb2 + 1, Mb2);
    EXPECT_EQ(advisedAt(b + 4 * Mb2), false);
    EXPECT_EQ(advisedAt(b + 5 * Mb2 - 1), false);
    LargePages::advise(nullptr, 4 * Mb2);
}

TEST(LargePages, ReservingKeepsTheElementsAndNeverShrinks)
{
    std::vector<uint32_t> v{1, 2, 3};
    LargePages::reserve(v, 3 * Mb2 / sizeof(uint32_t));
    EXPECT_EQ(v, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_GE(v.capacity(), 3 * Mb2 / sizeof(uint32_t));
    const uint32_t* room = v.data();
    LargePages::reserve(v, 10);
    EXPECT_EQ(v.data(), room);
    EXPECT_GE(v.capacity(), 3 * Mb2 / sizeof(uint32_t));
}

} // namespace
} // namespace Orvanta
