/*
 * Records each request in one shared store and returns the record's address in place of a vector.
 * Tests call reset to free the adopted storage and start afresh.
 */
#include "hcxvector/FakeVectorFactory.h"

namespace fake_vectors {

Factory& factory() {
    static Factory instance;
    return instance;
}

void reset() {
    // Records have no destructor that frees data, so this must precede the clear.
    for (Adopted& a : factory().adopted) hcx::myFree(a.data);
    factory().adopted.clear();
    factory().copied.clear();
    factory().refuse = false;
}

}  // namespace fake_vectors

namespace hcx::hcxvector {

Vector* adoptStorage(DATA_TYPE type, int size, int extraParam, void* data, bool containNull) {
    auto& f = fake_vectors::factory();
    if (f.refuse) return nullptr;
    f.adopted.push_back({type, size, extraParam, data, containNull});
    // A deque's push_back leaves earlier elements in place, so addresses already handed out stay
    // valid.
    return reinterpret_cast<Vector*>(&f.adopted.back());
}

Vector* copyStrings(DATA_TYPE type, const std::string* values, int count) {
    auto& f = fake_vectors::factory();
    if (f.refuse) return nullptr;
    f.copied.push_back({type, std::vector<std::string>(values, values + count)});
    return reinterpret_cast<Vector*>(&f.copied.back());
}

}  // namespace hcx::hcxvector
