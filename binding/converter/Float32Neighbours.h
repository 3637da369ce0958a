// The element type of values typed FLOAT by their float32 values when integers stand beside them.
#pragma once

#include "converter/Converter.h"

namespace converter {

class FastItems;

// While one lives on this thread, values read with no type of their own are bound for a place whose
// type is given (an item write, rows appended to a table or an engine): values typed FLOAT by their
// float32 values, beside an integer FLOAT would round, are read as DOUBLE, which holds both, and the
// place's type then decides, as its typed conversion would.
class ReadForTypedPlace {
public:
    ReadForTypedPlace();
    ~ReadForTypedPlace();
    ReadForTypedPlace(const ReadForTypedPlace&) = delete;
    ReadForTypedPlace& operator=(const ReadForTypedPlace&) = delete;

private:
    bool before_;
};

// The integer an element stands for (a Python or NumPy integer, an engine integral scalar), when it
// is one within 64 bits and no null.
bool integerElement(py::handle element, long long& value);

// FLOAT for values typed FLOAT by their float32 values when no integer among `items` is one FLOAT
// would round; DOUBLE where such an integer stands and a ReadForTypedPlace lives; refused otherwise,
// naming the integer at its index, or at `row` when the items are the elements of that row.
HELPER_TYPE floatReadingOf(const FastItems& items, const VectorInfo& info, int row = -1);

// The same reading of rows typed FLOAT (an array vector's), an integer named at its row.
HELPER_TYPE floatReadingOfRows(const FastItems& rows, const VectorInfo& info);

// The same reading of a matrix's columns typed FLOAT, an integer named at its column and row.
HELPER_TYPE floatReadingOfColumns(py::handle columns);

}  // namespace converter
