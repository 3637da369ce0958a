// Large blocks of the engine's allocator: whatever a freed block is kept for, the next block is
// at least the size asked, fully writable, and not handed out twice; threads may share the cache.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "hcx/Alloc.h"

namespace {

constexpr std::size_t MB = std::size_t(1) << 20;

TEST(LargeBlocks, ReusedBlocksAreBigEnoughAndNeverShared) {
    const std::size_t sizes[] = {4 * MB, 9 * MB, 5 * MB, 64 * MB, 4 * MB + 1, 33 * MB, 8 * MB, 17 * MB};
    for (int round = 0; round < 3; ++round) {
        std::vector<void*> live;
        for (std::size_t size : sizes) {
            void* p = hcx::myAlloc(size);
            ASSERT_NE(p, nullptr);
            for (void* other : live) ASSERT_NE(p, other);
            std::memset(p, 0x5A, size);  // the whole block is ours (a sanitizer build checks the bounds)
            live.push_back(p);
        }
        for (void* p : live) hcx::myFree(p);
    }
    // A small block and a null pointer take the plain path.
    void* small = hcx::myAlloc(100);
    ASSERT_NE(small, nullptr);
    hcx::myFree(small);
    hcx::myFree(nullptr);
}

TEST(LargeBlocks, ThreadsShareTheCache) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i) {
                std::size_t size = (4 + static_cast<std::size_t>((t * 7 + i) % 12)) * MB;
                auto* p = static_cast<unsigned char*>(hcx::myAlloc(size));
                ASSERT_NE(p, nullptr);
                p[0] = static_cast<unsigned char>(t);
                p[size - 1] = static_cast<unsigned char>(i);
                EXPECT_EQ(p[0], static_cast<unsigned char>(t));
                hcx::myFree(p);
            }
        });
    }
    for (std::thread& th : threads) th.join();
}

}  // namespace
