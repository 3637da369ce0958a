// Python sets, dicts, dicts of columns and DataFrames to engine sets, dictionaries and tables;
// wrapped engine dictionaries and tables re-typed on request.
#pragma once

#include <string>

#include "converter/Converter.h"
#include "converter/InsertionOrderedDict.h"

namespace converter {

// Column name -> requested type pair, in the order the user gave them.
class TableChecker : public helper::InsertionOrderedDict<std::string, Type> {
public:
    TableChecker() = default;
    // From a Python dict of column name -> type argument (None, DataType, text, code, [type, scale]).
    explicit TableChecker(py::handle types);
    ~TableChecker() override = default;

    // The requested pair of a column, or (42, no-scale) when none was requested.
    Type typeOf(const std::string& name) const { return contains(name) ? at(name) : TYPE_UNKNOWN; }
    // "{name: TYPE, ...}" for messages.
    std::string describe() const;
};

hcx::ConstantSP _create_Table_With_DICT(py::handle frame, const TableChecker& checker);
hcx::ConstantSP _create_Dictionary_With_DICT(py::handle dict, const Type& keyType, const Type& valType, bool ordered);
// Keys the dictionary would hold as its null key, read as a write of each reads it: refused in the
// write's words (None given INT keys), and never two of them, which would become one key and lose a
// value. `keys` is the Python keys in the order of `keyVector`; not a list or tuple, nothing is checked.
void _refuse_Null_Keys(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& keyVector, py::handle keys);
// Two keys the dictionary holds as one (a str and an engine STRING of the same text) would keep one
// value and lose the other without a word: refused naming both. `keys` in the order of `keyVector`.
void _refuse_Keys_Made_One(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& keyVector, const py::list& keys);
hcx::ConstantSP _create_Set_With_SET(py::handle set, const Type& type);

}  // namespace converter
