#include "hcx/Alloc.h"

#include <sys/mman.h>

namespace hcx {

void* allocLargeBlock(std::size_t size) {
    constexpr std::size_t HUGE_PAGE = std::size_t(1) << 21;
    const std::size_t rounded = (size + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    void* block = nullptr;
    if (rounded < size || posix_memalign(&block, HUGE_PAGE, rounded) != 0) return nullptr;
    madvise(block, rounded, MADV_HUGEPAGE);  // advice only: without huge pages the block works the same
    return block;
}

}  // namespace hcx
