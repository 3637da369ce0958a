// The engine's allocators. Plain malloc/free: callers pair them with each other, never with new/delete.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace hcx {
inline void* myAlloc(std::size_t size) { return std::malloc(size); }
inline void* mySmallAlloc(std::size_t size) { return std::malloc(size); }
inline void myFree(void* p) { std::free(p); }
}  // namespace hcx
