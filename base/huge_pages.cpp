/*
 * Rounds a buffer inward to whole 2 MiB huge pages and asks the kernel, through madvise, to back
 * that span with huge pages.
 */
#include "base/huge_pages.h"

#include <cstdint>
#include <sys/mman.h>

namespace vistaloom {

void advise_huge_pages(void* data, size_t size) {
    // The start rounds up and the end rounds down: data at 3 MiB with a size of 4 MiB gives begin
    // 4 MiB and end 6 MiB, which is one huge page.
    const auto begin =
        (reinterpret_cast<uintptr_t>(data) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) / kHugePageBytes * kHugePageBytes;
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

} // namespace vistaloom
