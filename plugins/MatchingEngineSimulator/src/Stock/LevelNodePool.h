// Nodes of one book's price-level maps, kept together: a map node comes from chunks the book owns
// and goes back to its free list, so that a walk of one book's levels reads a few nearby cache
// lines instead of nodes spread over the heap among every other book's, and a level that empties
// and comes back costs no allocation. The chunks never exceed what the most levels alive at once
// needed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace hcx {
namespace MatchingEnginePlugin {

class LevelNodePool {
public:
    LevelNodePool() = default;
    LevelNodePool(const LevelNodePool&) = delete;
    LevelNodePool& operator=(const LevelNodePool&) = delete;

    void* take(std::size_t bytes) {
        if (bytes != nodeBytes_) {
            // The pool serves the maps' one node size; anything else goes to the heap.
            if (nodeBytes_ != 0) return ::operator new(bytes);
            nodeBytes_ = bytes < sizeof(Free) ? sizeof(Free) : bytes;
        }
        if (free_ == nullptr) grow();
        Free* node = free_;
        free_ = node->next;
        return node;
    }

    void give(void* p, std::size_t bytes) noexcept {
        if (bytes != nodeBytes_) {
            ::operator delete(p);
            return;
        }
        Free* node = static_cast<Free*>(p);
        node->next = free_;
        free_ = node;
    }

    // Calls `visit(begin, bytes)` for each chunk of nodes.
    template <class Visit>
    void forEachChunk(Visit&& visit) const {
        const std::size_t stride = strideOf(nodeBytes_);
        for (std::size_t i = 0; i < chunks_.size(); ++i) visit(static_cast<const void*>(chunks_[i].get()), stride * chunkNodes(i));
    }

private:
    struct Free {
        Free* next;
    };
    static constexpr std::size_t LINE = 64;  // a node of one cache line starts on one

    void grow() {
        const std::size_t count = chunkNodes(chunks_.size());
        const std::size_t stride = strideOf(nodeBytes_);
        chunks_.emplace_back(static_cast<std::byte*>(::operator new[](stride * count, std::align_val_t(LINE))));
        std::byte* base = chunks_.back().get();
        for (std::size_t i = count; i-- > 0;) {
            Free* node = reinterpret_cast<Free*>(base + i * stride);
            node->next = free_;
            free_ = node;
        }
    }

    // Chunks double from 16 nodes up to 1,024.
    static std::size_t chunkNodes(std::size_t chunk) {
        return chunk == 0 ? 16 : std::min<std::size_t>(1024, std::size_t(16) << std::min<std::size_t>(chunk, 10));
    }
    static std::size_t strideOf(std::size_t nodeBytes) {
        return (nodeBytes + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
    }

    struct ChunkDelete {
        void operator()(std::byte* p) const noexcept {
            ::operator delete[](p, std::align_val_t(LINE));
        }
    };
    std::vector<std::unique_ptr<std::byte[], ChunkDelete>> chunks_;
    Free* free_ = nullptr;
    std::size_t nodeBytes_ = 0;
};

// The allocator of a book's level maps: single nodes from the book's pool.
template <class T>
struct LevelNodeAllocator {
    using value_type = T;

    explicit LevelNodeAllocator(LevelNodePool* pool) noexcept : pool(pool) {}
    template <class U>
    LevelNodeAllocator(const LevelNodeAllocator<U>& other) noexcept : pool(other.pool) {}

    T* allocate(std::size_t n) {
        if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(pool->take(sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n != 1) {
            ::operator delete(p);
            return;
        }
        pool->give(p, sizeof(T));
    }
    template <class U>
    bool operator==(const LevelNodeAllocator<U>& other) const noexcept {
        return pool == other.pool;
    }

    LevelNodePool* pool;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
