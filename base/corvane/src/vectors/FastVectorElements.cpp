// FastVector: one element as a scalar object.
#include "ElementScalars.h"
#include "FastVectorImpl.h"

namespace hcx {

// The branch is picked at compile time from T, while the run-time type goes along so that types
// with the same storage stay distinct. Only the int, long long and __int128 branches hand over
// scale_, since these three storages also hold decimals.
template <class T>
ConstantSP FastVector<T>::makeScalar(const T& v) const {
    const DATA_TYPE type = getType();
    if constexpr (std::is_same_v<T, char>) return elements::makeChar(type, v);
    if constexpr (std::is_same_v<T, short>) return elements::makeShort(type, v);
    if constexpr (std::is_same_v<T, int>) return elements::makeInt(type, v, scale_);
    if constexpr (std::is_same_v<T, long long>) return elements::makeLong(type, v, scale_);
    if constexpr (std::is_same_v<T, float>) return elements::makeFloat(type, v);
    if constexpr (std::is_same_v<T, double>) return elements::makeDouble(type, v);
    if constexpr (std::is_same_v<T, Guid>) return elements::makeBinary(type, v.bytes());
    if constexpr (std::is_same_v<T, __int128>) return elements::makeDecimal128(type, v, scale_);
}

// The text is that of a temporary scalar, so an element prints just as its scalar does.
template <class T>
std::string FastVector<T>::getString(INDEX index) const {
    checkIndex(index);
    return makeScalar(data_[index])->getString();
}

HCX_INSTANTIATE_FAST_VECTORS

}  // namespace hcx
