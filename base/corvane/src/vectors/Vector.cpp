// The shared behaviour of every vector: copies, whole appends, scattered writes and text.
#include "hcx/Vector.h"

#include <algorithm>

#include "hcx/ElementIterator.h"

namespace hcx {

ConstantSP Vector::getInstance() const {
    return getInstance(size());
}

// Asks for no more room than the current size, which lets SymbolVector share its codes instead of
// copying them.
ConstantSP Vector::getValue() const {
    return getValue(size());
}

bool Vector::append(const ConstantSP& value) {
    if (!value) return false;
    return append(value, 0, value->isScalar() ? 1 : value->size());
}

// Does nothing by default; a type that can replace its nulls overrides it, as SymbolVector does.
void Vector::nullFill(const ConstantSP&) {}

ConstantSP Vector::getIterator(const ConstantSP& self) const {
    return new ElementIterator(self ? self : ConstantSP(const_cast<Vector*>(this)));
}

namespace {
// An empty vector gives "[]". In script form each element writes itself as a scalar through
// getScript.
std::string joined(const Vector& v, bool script) {
    std::string text = "[";
    const INDEX n = v.size();
    for (INDEX i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        text += script ? v.get(i)->getScript() : v.getString(i);
    }
    text += ']';
    return text;
}
}  // namespace

// Writes value's elements to scattered positions in order: positions 4 and 0 with values x and y
// put x at 4 and y at 0. A scalar goes to every position. If a fill fails, the elements written
// before it stay changed.
bool Vector::fillPositions(const ConstantSP& index, const ConstantSP& value) {
    const INDEX n = index->size();
    const bool broadcast = value->isScalar();
    if (!broadcast && value->size() != n) return false;
    INDEX positions[Util::BUF_SIZE];
    for (INDEX done = 0; done < n;) {
        const int m = std::min<INDEX>(n - done, Util::BUF_SIZE);
        const INDEX* p = index->getIndexConst(done, m, positions);
        for (int k = 0; k < m; ++k)
            if (!fill(p[k], 1, value, broadcast ? 0 : done + k)) return false;
        done += m;
    }
    return true;
}

std::string Vector::getString() const {
    return joined(*this, false);
}

std::string Vector::getScript() const {
    return joined(*this, true);
}

}  // namespace hcx
