// The engine's allocators. malloc/free underneath: callers pair them with each other, never with
// new/delete. Large blocks are aligned to 2 MiB, and the 2 MiB pages a request fills are marked
// for transparent huge pages, as NumPy does for its arrays: their first touch faults once per 2 MiB
// instead of once per 4 KiB, while a partly used last one keeps small pages, which fault in only
// what is written instead of zeroing all 2 MiB. A few freed blocks are kept for reuse, so repeated
// work does not fault in fresh pages.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace hcx {
constexpr std::size_t LARGE_BLOCK = std::size_t(1) << 22;
// A block of at least `size` bytes on huge pages where the system gives them; null when out of memory.
void* allocLargeBlock(std::size_t size);
// Frees a block of myAlloc (or malloc), keeping a large one for reuse.
void freeBlock(void* p);
inline void* myAlloc(std::size_t size) { return size >= LARGE_BLOCK ? allocLargeBlock(size) : std::malloc(size); }
inline void* mySmallAlloc(std::size_t size) { return std::malloc(size); }
inline void myFree(void* p) { freeBlock(p); }

// A standard-library allocator over myAlloc, for containers that hold a column's elements.
template <class T>
struct EngineAllocator {
    using value_type = T;
    EngineAllocator() noexcept = default;
    template <class U>
    EngineAllocator(const EngineAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = myAlloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { myFree(p); }
    template <class U>
    bool operator==(const EngineAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const EngineAllocator<U>&) const noexcept { return false; }
};
}  // namespace hcx
