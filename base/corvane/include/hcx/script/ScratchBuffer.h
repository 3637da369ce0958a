// Buffers of one value per row that a query fills before it reads them (row orders, group ids):
// taken from the engine's allocator, which reuses large blocks, and not zeroed first, so a query
// run again neither faults in fresh pages nor writes each buffer twice.
#pragma once

#include <new>
#include <utility>
#include <vector>

#include "hcx/Alloc.h"

namespace hcx {
namespace script {

template <class T>
struct ScratchAllocator : EngineAllocator<T> {
    template <class U>
    struct rebind {
        using other = ScratchAllocator<U>;
    };
    ScratchAllocator() noexcept = default;
    template <class U>
    ScratchAllocator(const ScratchAllocator<U>&) noexcept {}
    // Growing by resize leaves the new slots as they are: the caller writes each before reading it.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;

}  // namespace script
}  // namespace hcx
