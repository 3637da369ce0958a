// copy and deepCopy. A copy is a new container over the same elements: members of an ANY vector
// and values of an ANY dictionary are shared. A deep copy copies those members too, recursively.
#include "hcx/AnyVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/OperatorImp.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/VectorFactory.h"

namespace hcx {

namespace {

// Nesting beyond this is taken as a cycle rather than followed until the stack runs out.
constexpr int MAX_DEPTH = 256;

ConstantSP deepCopyOf(const ConstantSP& c, int depth) {
    if (depth > MAX_DEPTH) throw RuntimeException("deepCopy: the value is nested too deeply (or contains itself).");
    if (!c) return c;
    if (c->isVector() && c->getType() == DT_ANY) {
        const INDEX n = c->size();
        VectorSP out = Util::createVector(DT_ANY, 0, n);
        for (INDEX i = 0; i < n; ++i) {
            if (!out->append(deepCopyOf(c->get(i), depth + 1), 0, 1))
                throw RuntimeException("deepCopy: can't copy element " + std::to_string(i) + ".");
        }
        if (auto* any = dynamic_cast<AnyVector*>(c.get())) static_cast<AnyVector&>(*out).setElementType(any->getElementType());
        return out;
    }
    if (c->isDictionary() && c->getType() == DT_ANY) {
        const auto& dict = static_cast<const Dictionary&>(*c);
        ConstantSP copy = dict.getInstance();
        ConstantSP keys = dict.keys();
        for (INDEX i = 0; i < keys->size(); ++i) {
            ConstantSP key = keys->get(i);
            copy->set(key, deepCopyOf(dict.getMember(key), depth + 1));
        }
        return copy;
    }
    if (c->isTable()) {
        // A table other threads change is copied from the rows it has now.
        const ConstantSP rows = rowsToRead(c);
        const auto& table = static_cast<const Table&>(*rows);
        std::vector<std::string> names;
        std::vector<ConstantSP> cols;
        for (INDEX i = 0; i < table.columns(); ++i) {
            names.push_back(table.getColumnName(i));
            cols.push_back(deepCopyOf(table.getColumn(i), depth + 1));
        }
        TableSP copy = Util::createTable(names, cols);
        copy->setName(table.getName());
        return copy;
    }
    return c->getValue();
}

}  // namespace

ConstantSP OperatorImp::copy(const ConstantSP& c, const ConstantSP&) {
    if (!c) throw RuntimeException("copy got no value.");
    // A table other threads change: the copy taken under its lock.
    const ConstantSP rows = rowsToRead(c);
    return rows != c ? rows : c->getValue();
}

ConstantSP OperatorImp::deepCopy(Heap*, const ConstantSP& c, const ConstantSP&) {
    if (!c) throw RuntimeException("deepCopy got no value.");
    return deepCopyOf(c, 0);
}

}  // namespace hcx
