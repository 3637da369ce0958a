// SmartPointer: shared ownership through a control block, release through the dynamic type, the
// announcement of hooked blocks, and counts kept exact across threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "hcx/Object.h"

using namespace hcx;

namespace {

// Pins down how holders of a SmartPointer share an object, using a class whose destructor adds one
// to an int owned by the test, so a missed or doubled deletion shows as a wrong tally. Inner
// braces end the lives of holders at chosen points, and the count and the tally are read around
// them. The hook test also replaces the global RefCountHelper::inst_ with a recorder for the
// length of one block, and puts the earlier helper back afterwards.
struct Base {
    virtual ~Base() = default;
};

struct Counted : Base {
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }
    int* destroyed;
};

TEST(SmartPointer, CopiesShareOneCountAndTheLastReleaseDeletes) {
    int destroyed = 0;
    {
        SmartPointer<Counted> a(new Counted(&destroyed));
        EXPECT_EQ(a.count(), 1);
        {
            SmartPointer<Counted> b = a;
            SmartPointer<Base> asBase = b;  // converted copies share the block too
            EXPECT_EQ(a.count(), 3);
            EXPECT_EQ(asBase.get(), static_cast<Base*>(a.get()));
        }
        EXPECT_EQ(a.count(), 1);
        EXPECT_EQ(destroyed, 0);
        // Self-assignment must not give up the only reference before taking it again, or the
        // object would die while a still points at it.
        a = a;
        EXPECT_EQ(a.count(), 1);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(SmartPointer, LastHolderThroughTheBaseDeletesTheDynamicType) {
    int destroyed = 0;
    SmartPointer<Base> held;
    {
        SmartPointer<Counted> made(new Counted(&destroyed));
        held = made;
    }
    EXPECT_EQ(destroyed, 0);
    // By now held is the sole owner and knows the object just as a Base, so a tally of 1 shows
    // that ~Counted ran.
    held.clear();
    EXPECT_EQ(destroyed, 1);
}

TEST(SmartPointer, BlockWithoutObjectIsFreedAlone) {
    SmartPointer<Counted> empty(static_cast<Counted*>(nullptr));
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.count(), 1);
    SmartPointer<Counted> copy = empty;
    EXPECT_EQ(copy.count(), 2);
    // Leaving scope frees the block; the sanitizer build reports a leak or a double free.
}

struct RecordingHelper : RefCountHelper {
    void announce(void* block) override {
        announced = block;
        objectAlive = *destroyed == 0;
    }
    void* announced = nullptr;
    bool objectAlive = false;
    int* destroyed = nullptr;
};

TEST(SmartPointer, HookedBlockIsAnnouncedBeforeItsObjectDies) {
    int destroyed = 0;
    RecordingHelper helper;
    helper.destroyed = &destroyed;
    RefCountHelper* previous = RefCountHelper::inst_;
    RefCountHelper::inst_ = &helper;
    void* block;
    {
        SmartPointer<Counted> plain(new Counted(&destroyed));  // released after the hooked one
        // Locals die in reverse order, so hooked is released while the tally is still 0. With the
        // two declarations swapped, plain would already have raised it to 1 and objectAlive would
        // be false.
        SmartPointer<Counted> hooked(new Counted(&destroyed));
        block = hooked.controlBlock();
        hooked.controlBlock()->hook = 1;
    }
    // helper lives on this stack frame, so the global pointer must not outlast it.
    RefCountHelper::inst_ = previous;
    EXPECT_EQ(helper.announced, block) << "only the hooked block is announced";
    EXPECT_TRUE(helper.objectAlive);
    EXPECT_EQ(destroyed, 2);
}

TEST(SmartPointer, CopiesAndReleasesOnManyThreadsKeepTheCountExact) {
    int destroyed = 0;
    SmartPointer<Counted> shared(new Counted(&destroyed));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 10000; ++i) {
                SmartPointer<Counted> copy = shared;
                SmartPointer<Counted> moved = std::move(copy);
            }
        });
    // The count is exact only after the joins: a running closure still holds its captured copy,
    // which would keep the count above 1.
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared.count(), 1);
    EXPECT_EQ(destroyed, 0);
    shared.clear();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
