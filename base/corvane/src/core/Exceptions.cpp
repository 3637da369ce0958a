/*
 * Allocates string arrays with the element count stored in a long long just before the first
 * string, so that deallocMemory can destroy them from the bare pointer; it must get only arrays
 * laid out this way.
 */
#include "hcx/Exceptions.h"

#include <cstdlib>
#include <new>

namespace hcx {

template <>
void deallocMemory<std::string>(std::string* array) {
    if (!array) return;
    long long* head = reinterpret_cast<long long*>(array) - 1;
    for (long long i = *head - 1; i >= 0; --i) array[i].~basic_string();
    std::free(head);
}

std::string* allocStringArray(long long n) {
    if (n < 0) n = 0;
    void* block = std::malloc(sizeof(long long) + sizeof(std::string) * static_cast<std::size_t>(n));
    if (!block) throw std::bad_alloc();
    *static_cast<long long*>(block) = n;
    std::string* array = reinterpret_cast<std::string*>(static_cast<long long*>(block) + 1);
    for (long long i = 0; i < n; ++i) new (array + i) std::string();
    return array;
}

}  // namespace hcx
