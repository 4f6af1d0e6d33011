#include "huge_pages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

void prefer_huge_pages(unsigned char* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge_page = 2u << 20;
    // Below this a huge page or two would not pay for the call.
    constexpr std::size_t worthwhile_bytes = 4 * huge_page;
    if (data == nullptr || bytes < worthwhile_bytes) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge_page - 1);
    // Only a hint: a kernel without transparent huge pages refuses it.
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
