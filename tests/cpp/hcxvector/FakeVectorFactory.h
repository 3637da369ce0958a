// Stand-in for the engine-vector side of HcxVector (hcxvector::adoptStorage / copyStrings): it
// records each request and hands back the record's address as the "vector", so the buffer's own
// logic (ownership, once-only hand-over, null flag, copies) can be checked on its own.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "hcx/HcxVector.h"

namespace fake_vectors {

struct Adopted {
    hcx::DATA_TYPE type;
    int size;
    int extraParam;
    void* data;  // owned by this record from now on, as a vector would own it
    bool containNull;
};

struct Copied {
    hcx::DATA_TYPE type;
    std::vector<std::string> values;
};

struct Factory {
    std::deque<Adopted> adopted;
    std::deque<Copied> copied;
    bool refuse = false;  // answer null, as a factory does for a type it does not make
};

Factory& factory();
// Releases adopted storage and forgets every request.
void reset();

inline const Adopted* asAdopted(hcx::Vector* v) { return reinterpret_cast<const Adopted*>(v); }
inline const Copied* asCopied(hcx::Vector* v) { return reinterpret_cast<const Copied*>(v); }

}  // namespace fake_vectors
