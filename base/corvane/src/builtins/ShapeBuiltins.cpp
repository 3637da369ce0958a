// Describing values: typestr, type, form, size, rows, cols, columnNames, keys, values, isNull,
// isVoid, isNothing.
#include "hcx/script/ValueBuild.h"
#include "hcx/BuiltinSupport.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace builtins {

namespace {

// "INT" for a scalar, "INT VECTOR", "STRING DICTIONARY", "TABLE" ... otherwise.
ConstantSP typestrEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    // A table is answered before the type lookup, so its text carries no element type.
    if (x->isTable()) return new String("TABLE");
    std::string text = Util::getDataTypeString(x->getType());
    if (!x->isScalar()) text += " " + Util::getDataFormString(x->getForm());
    return new String(text);
}

ConstantSP typeEntry(Heap*, std::vector<ConstantSP>& args) { return new Int(args[0]->getType()); }

ConstantSP formEntry(Heap*, std::vector<ConstantSP>& args) { return new Int(args[0]->getForm()); }

ConstantSP sizeEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    // A table is measured by its rows, not by its cells or columns.
    if (x->isTable()) return new Int(x->rows());
    if (x->isMatrix()) return new Int(x->size());
    return new Int(x->size());
}

ConstantSP rowsEntry(Heap*, std::vector<ConstantSP>& args) { return new Int(args[0]->rows()); }

ConstantSP colsEntry(Heap*, std::vector<ConstantSP>& args) { return new Int(args[0]->columns()); }

ConstantSP columnNamesEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    // This check must come before the cast to Table below, which isn't verified at run time.
    if (!x->isTable()) argumentError("columnNames", "expects a table.");
    Table* table = static_cast<Table*>(x.get());
    std::vector<std::string> names;
    for (INDEX i = 0; i < table->columns(); ++i) names.push_back(table->getColumnName(i));
    return script::stringVector(names);
}

// The keys of a table are its column names, so that case is passed on to columnNamesEntry with the
// same arguments.
ConstantSP keysEntry(Heap* heap, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    if (x->isTable()) return columnNamesEntry(heap, args);
    if (!(x->isDictionary() || x->isSet())) argumentError("keys", "expects a dictionary, a set or a table.");
    return x->keys();
}

ConstantSP valuesEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    // Stricter than keys: a set or a table is refused here.
    if (!x->isDictionary()) argumentError("values", "expects a dictionary.");
    return x->values();
}

// A scalar gives one BOOL. A vector, pair or matrix gives a flat BOOL vector with one flag per
// element, so a matrix loses its shape. Tables, dictionaries and sets are refused.
ConstantSP isNullEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    if (x->isScalar()) return new Bool(x->getType() == DT_VOID || x->isNull() ? 1 : 0);
    if (!(x->isVector() || x->isPair() || x->isMatrix())) argumentError("isNull", "expects a scalar or a vector.");
    INDEX n = x->size();
    VectorSP result(Util::createVector(DT_BOOL, n));
    char buf[Util::BUF_SIZE];
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        // The last block may be short: n = BUF_SIZE + 10 makes a full block and then one of 10. An
        // empty input skips the loop and gives an empty vector.
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        // If the block read returns false, the flags are filled in one by one into the same
        // buffer, so setBool below gets a complete block either way.
        if (!x->isNull(s, len, buf)) {
            for (int k = 0; k < len; ++k) buf[k] = x->isNull(s + k) ? 1 : 0;
        }
        result->setBool(s, len, buf);
    }
    return result;
}

// Tests the type, not the value: a null INT is null to isNull but not void here.
ConstantSP isVoidEntry(Heap*, std::vector<ConstantSP>& args) { return new Bool(args[0]->getType() == DT_VOID ? 1 : 0); }

ConstantSP isNothingEntry(Heap*, std::vector<ConstantSP>& args) {
    // The type is tested first, so isNothing is asked only of a VOID value, and whatever is
    // nothing is also void.
    return new Bool(args[0]->getType() == DT_VOID && args[0]->isNothing() ? 1 : 0);
}

// Each function here reads args[0] unconditionally, so none may be registered with a minimum of
// zero arguments.
const BuiltinRegistrar registrars[] = {
    {"typestr", &typestrEntry, 1, 1, false},   {"type", &typeEntry, 1, 1, false},
    {"form", &formEntry, 1, 1, false},         {"size", &sizeEntry, 1, 1, false},
    {"rows", &rowsEntry, 1, 1, false},         {"cols", &colsEntry, 1, 1, false},
    {"columnNames", &columnNamesEntry, 1, 1, false},
    {"keys", &keysEntry, 1, 1, false},         {"values", &valuesEntry, 1, 1, false},
    {"isNull", &isNullEntry, 1, 1, false},     {"isVoid", &isVoidEntry, 1, 1, false},
    {"isNothing", &isNothingEntry, 1, 1, false},
};

}  // namespace
}  // namespace builtins
}  // namespace hcx
