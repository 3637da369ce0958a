#include "hcx/Alloc.h"

#include <malloc.h>
#include <sys/mman.h>

#include <mutex>
#include <vector>

namespace hcx {

namespace {

// Freed large blocks kept for the next allocations of about their size: a query or conversion
// that runs again then writes into pages it already has, instead of faulting in and zeroing
// fresh ones. Bounded in count and bytes.
class LargeBlockCache {
public:
    void* take(std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t best = blocks_.size();
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            const Block& b = blocks_[i];
            if (b.size >= size && b.size / 2 <= size && (best == blocks_.size() || b.size < blocks_[best].size)) best = i;
        }
        if (best == blocks_.size()) return nullptr;
        void* p = blocks_[best].pointer;
        bytes_ -= blocks_[best].size;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(best));
        return p;
    }

    // True when the cache keeps the block. The oldest blocks make room for it: the cache follows
    // the sizes of the current work instead of holding on to those of earlier work.
    bool keep(void* p, std::size_t size) {
        if (size > MAX_BYTES) return false;
        std::vector<void*> evicted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (!blocks_.empty() && (blocks_.size() >= MAX_BLOCKS || bytes_ + size > MAX_BYTES)) {
                evicted.push_back(blocks_.front().pointer);
                bytes_ -= blocks_.front().size;
                blocks_.erase(blocks_.begin());
            }
            blocks_.push_back(Block{p, size});
            bytes_ += size;
        }
        for (void* old : evicted) std::free(old);
        return true;
    }

private:
    static constexpr std::size_t MAX_BLOCKS = 16;
    static constexpr std::size_t MAX_BYTES = std::size_t(1) << 30;
    struct Block {
        void* pointer;
        std::size_t size;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::size_t bytes_ = 0;
};

// Never destroyed: blocks may be freed by static destructors after this unit's would have run.
LargeBlockCache& cache() {
    static LargeBlockCache* instance = new LargeBlockCache();
    return *instance;
}

}  // namespace

void* allocLargeBlock(std::size_t size) {
    if (void* reused = cache().take(size)) return reused;
    constexpr std::size_t HUGE_PAGE = std::size_t(1) << 21;
    const std::size_t rounded = (size + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    void* block = nullptr;
    if (rounded < size || posix_memalign(&block, HUGE_PAGE, rounded) != 0) return nullptr;
    // Huge pages only over the 2 MiB pages the request fills: a first touch zeroes a whole huge
    // page, and a held copy of a column would pay for the unused part of its last one. Advice only:
    // the block works the same without it.
    const std::size_t filled = size & ~(HUGE_PAGE - 1);
    if (filled > 0) madvise(block, filled, MADV_HUGEPAGE);
    return block;
}

void freeBlock(void* p) {
    if (p == nullptr) return;
    const std::size_t size = malloc_usable_size(p);
    if (size >= LARGE_BLOCK && cache().keep(p, size)) return;
    std::free(p);
}

}  // namespace hcx
