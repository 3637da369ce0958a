// The Python <-> engine converter: the target type model every converter shares and the entry
// points. Python values enter the engine only through Converter::toConstant and its family;
// engine values leave through Converter::toPython / toNumpy_Vector (the engine-to-Python files).
// Everything here runs on the calling Python thread with the interpreter lock held.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

#include "hcx/Constant.h"
#include "hcx/Types.h"

namespace converter {

namespace py = pybind11;

// Target types: the engine's data-type codes, plus two of the converter's own. A code plus 64
// is the array-vector type of that element type; integer codes given by a user pass unchanged.
enum HELPER_TYPE : int {
    VOID = 0, BOOL = 1, CHAR = 2, SHORT = 3, INT = 4, LONG = 5, DATE = 6, MONTH = 7, TIME = 8,
    MINUTE = 9, SECOND = 10, DATETIME = 11, TIMESTAMP = 12, NANOTIME = 13, NANOTIMESTAMP = 14,
    FLOAT = 15, DOUBLE = 16, SYMBOL = 17, STRING = 18, UUID = 19, FUNCTIONDEF = 20, HANDLE = 21,
    CODE = 22, DATASOURCE = 23, RESOURCE = 24, ANY = 25, DICTIONARY = 27, DATEHOUR = 28,
    IPADDR = 30, INT128 = 31, BLOB = 32, COMPLEX = 34, POINT = 35, DURATION = 36, DECIMAL32 = 37,
    DECIMAL64 = 38, DECIMAL128 = 39, OBJECT = 40,
    EXTENSION = 41,  // named "extension"
    UNKNOWN = 42,    // "unknown": no target named, the converter infers one
};

constexpr int ARRAY_TYPE_OFFSET = 64;
// The scale word meaning "no scale given"; reaches engine factories as 0.
constexpr int NO_SCALE = -2147483647 - 1;

// (type, decimal scale or NO_SCALE). (UNKNOWN, NO_SCALE) stands for no type at all.
using Type = std::pair<HELPER_TYPE, int>;

inline Type makeType(int type, int scale = NO_SCALE) { return Type(static_cast<HELPER_TYPE>(type), scale); }
inline const Type TYPE_UNKNOWN{UNKNOWN, NO_SCALE};
inline int scaleOrZero(int scale) { return scale == NO_SCALE ? 0 : scale; }
// The element type of an array type (code − 64), else the code itself.
inline int elementTypeOf(int type) { return type >= ARRAY_TYPE_OFFSET ? type - ARRAY_TYPE_OFFSET : type; }
// The engine category of the element type of `type` (array codes reduced first).
int elementCategory(int type);

// Where a vector being built comes from; words element errors.
struct VectorInfo {
    // A dictionary's keys and a set's elements have no order to name one by: each is named as such.
    enum Kind : int { SEQUENCE = 0, TABLE_COLUMN = 1, MATRIX_LINE = 2, DICTIONARY_VALUES = 3, DICTIONARY_KEYS = 4,
                      SET_ELEMENTS = 5 };
    int kind = SEQUENCE;
    std::string name;       // the table column's name (kind 1)
    PyObject* keys = nullptr;  // kind 3: the list of the dictionary's keys, each value named by its own
    uint64_t index = 0;     // the matrix column or row number (kind 2)
    bool flag = false;      // kind 2: true for a matrix column, false for a row
    // The values of an array column's rows, one after another: row i ends (exclusive) at
    // rowEnds[i], so that a value refused by its position is placed by its row.
    const int* rowEnds = nullptr;
    int rowCount = 0;
};

// What a sequence converter is building; selects inference rules and error prefixes.
using CreateKind = int;
constexpr CreateKind CK_VECTOR = 0;
constexpr CreateKind CK_ANYVECTOR = 1;
constexpr CreateKind CK_ARRAYVECTOR = 2;
constexpr CreateKind CK_SET = 3;
constexpr CreateKind CK_DICTIONARY_KEY = 4;

// Options of the engine-to-Python direction; callers build a default one.
struct ToPythonOption {
    int flag = 0;
};

class TableChecker;

class Converter {
public:
    // ---- Python -> engine ----
    // Any Python value; target TYPE_UNKNOWN asks for inference. A wrapped engine value (or an
    // object whose "__cv_constant__" carries one) yields its own constant, unchanged.
    static hcx::ConstantSP toConstant(py::handle obj, const Type& type = TYPE_UNKNOWN);
    // One Python scalar; checkConstant also accepts wrapped engine values.
    static hcx::ConstantSP toConstant_Scalar(py::handle obj, const Type& type, bool checkConstant = true);
    // A vector from a list, tuple, NumPy array, Series or Index (or a wrapped vector).
    static hcx::ConstantSP toConstant_Vector(py::handle obj, const Type& type, const CreateKind& kind,
                                             const VectorInfo& info);
    static hcx::ConstantSP toConstant_Vector(py::handle obj, const Type& type, const CreateKind& kind,
                                             const VectorInfo& info, bool checkConstant);
    // A table from a dict of columns or a DataFrame; column types from the checker.
    static hcx::ConstantSP toConstant_Table(py::handle obj, const TableChecker& checker);
    static hcx::ConstantSP toConstant_Dictionary(py::handle obj, const Type& keyType, const Type& valType,
                                                 bool ordered);
    // A user's type argument (None, DataType, type text, int code, [type, scale]) as a pair.
    static Type toHelperType(py::handle typeArg);
    // A new reference to the engine's shared VOID constant.
    static hcx::ConstantSP getVoid();

    // ---- engine -> Python (defined by the engine-to-Python files) ----
    static py::object toPython(const hcx::ConstantSP& obj, const ToPythonOption& option = ToPythonOption());
    static py::object toPython_Scalar(const hcx::ConstantSP& obj);
    static py::object toPython_Temporal(const hcx::ConstantSP& obj);
    static py::object toPython_Set(const hcx::ConstantSP& obj, const ToPythonOption& option = ToPythonOption());
    static py::object toPython_Dictionary(const hcx::ConstantSP& obj,
                                          const ToPythonOption& option = ToPythonOption());
    static py::object toList_Matrix(const hcx::ConstantSP& obj, const ToPythonOption& option = ToPythonOption());
    static py::object toList_Vector(const hcx::ConstantSP& obj, const ToPythonOption& option = ToPythonOption());
    static py::object toNumpy_Vector(const hcx::ConstantSP& obj, const ToPythonOption& option = ToPythonOption(),
                                     bool widen = false);
};

// ---- type model helpers ----
Type parseTypeString(const std::string& text);
Type _helper_Type_Of_DataType(py::handle dataType);
// "extension" for 41, "unknown" for 42, else the engine's name (a decimal's name has no scale).
std::string getHelperTypeString(int type);
inline std::string getHelperTypeString(const Type& type) { return getHelperTypeString(type.first); }

// ---- shared operations ----
// True with `out` set when obj is a wrapper or carries one through "__cv_constant__".
bool _try_Get_Constant(py::handle obj, hcx::ConstantSP& out);
// Casts to the target (a no-scale target always casts); the bool overload records a cast.
hcx::ConstantSP _cast_Constant(const hcx::ConstantSP& obj, const Type& type);
hcx::ConstantSP _cast_Constant(const hcx::ConstantSP& obj, const Type& type, bool& casted);
// The same for an engine value the caller hands over with a type named: each value is taken exactly
// or refused (DataError) as a typed vector's element write takes it, never wrapped or cut.
hcx::ConstantSP _cross_Constant(const hcx::ConstantSP& obj, const Type& type);
hcx::ConstantSP _cross_Constant(const hcx::ConstantSP& obj, const Type& type, bool& casted);
void _check_Data_Form(const hcx::ConstantSP& obj, hcx::DATA_FORM form);
bool _is_Array_Like(py::handle obj);
// Merges the type seen so far with the next element's; false (out = ANY) when they cannot share.
bool _merge_Type(const Type& seen, const Type& next, Type& out);

// ---- shared errors (Python DataError) ----
[[noreturn]] void _throw_Data_Error(const std::string& message);
[[noreturn]] void _throw_Creation_Error(const CreateKind& kind, const std::string& reason);
[[noreturn]] void _throw_Element_Type_Error(int position, const std::string& value, const std::string& type,
                                            const VectorInfo& info);

}  // namespace converter
