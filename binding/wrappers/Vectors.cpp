// Vector, AnyVector, ArrayVector and Matrix: texts, form and type, conversions to NumPy and lists,
// construction from Python lists, tuples and arrays, and iteration.
#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "errors/BindExceptions.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "wrappers/Containers.h"
#include "wrappers/Enumerations.h"
#include "wrappers/EscapeUtf8.h"
#include "wrappers/WrapperSupport.h"

namespace pybind_halcyra {

namespace {

// Backs the Python methods of the sequence-like engine values. The vector texts go through
// shownText, which cuts a vector longer than SHOWN_ITEMS, and the vector reprs add sizeSuffix,
// which works from the same limit. The list and tuple factories first check the container with
// requireInstance, then have convertSequence build an engine constant, and CorvaneVector::wrap
// picks the Python class from that constant's type. A matrix keeps its own paths: its repr takes
// the engine's text as it is, and toNumpy reads the storage as one flat vector while a
// FlatMatrixView is alive.
const char* const NEED_LIST = "need convert from python list.";
const char* const NEED_TUPLE = "need convert from python tuple.";

// Long vectors are shown as tables are: their first elements, then a mark of the cut before the
// closing bracket ("[1,2,...]", "(1,2,...)").
std::string shownText(const CorvaneVector& self) {
    const hcx::ConstantSP& value = self.getConstant();
    // The limit is inclusive: 1,024 elements are shown whole, 1,025 are cut. The form test also
    // guards the static_cast below, which is valid only for a constant that really is a vector.
    if (value->getForm() != hcx::DF_VECTOR || value->size() <= SHOWN_ITEMS) return self.getString();
    // Only the head is turned into text, so the cost of showing a very long vector does not grow
    // with its length.
    hcx::VectorSP head = static_cast<hcx::Vector*>(value.get())->getSubVector(0, SHOWN_ITEMS);
    std::string text = helper::escapeInvalidUtf8(head->getString());
    if (text.empty()) return text;
    // Inserting before the last character keeps whichever bracket closes the text: "[1,2]" has
    // size 5, so ",..." goes in at 4 and gives "[1,2,...]". The empty text is returned earlier
    // because size() - 1 would wrap around.
    text.insert(text.size() - 1, ",...");
    return text;
}

// ", 2,000 elements, 1,024 shown" when the shown text is cut.
std::string sizeSuffix(const CorvaneVector& self) {
    const hcx::ConstantSP& value = self.getConstant();
    if (value->getForm() != hcx::DF_VECTOR) return std::string();
    // The note is empty up to SHOWN_ITEMS, and the leading comma is added only to a note that has
    // text, so a repr of an uncut vector closes without a stray separator.
    const std::string note = cutSizeNote(value->size(), "elements");
    return note.empty() ? note : ", " + note;
}

// The type name shown in reprs: the DataType name of the value's code and scale.
std::string typeNameOf(const hcx::ConstantSP& value) {
    return CorvaneDataType(value->getType(), value->getExtraParamForType()).OperatorStr();
}

// The data has passed its isinstance test; the element type is parsed after it.
hcx::ConstantSP convertSequence(const py::object& data, const converter::Type& type, converter::CreateKind kind) {
    return converter::Converter::toConstant_Vector(data, type, kind, converter::VectorInfo(), false);
}

// AnyVector's factories take no type argument from Python; this fixed type stands in the place
// where the other factories pass the parsed one.
const converter::Type ANY_TYPE = converter::makeType(hcx::DT_ANY);

}  // namespace

// ---- Vector ----

py::object CorvaneVector::getDataForm() const { return makeDataForm(hcx::DF_VECTOR); }
py::object CorvaneVector::getDataType() const { return makeDataTypeOf(getConstant()); }
std::string CorvaneVector::OperatorStr() const { return shownText(*this); }

std::string CorvaneVector::OperatorRepr() const {
    const std::string typeName = typeNameOf(getConstant());
    return "Vector(" + shownText(*this) + ", type=" + typeName + sizeSuffix(*this) + ")";
}

py::object CorvaneVector::toNumpy() const { return converter::Converter::toNumpy_Vector(getConstant()); }
py::object CorvaneVector::toList() const { return converter::Converter::toList_Vector(getConstant()); }

py::object CorvaneVector::OperatorIter() const { return CorvaneIterator::iterate(getConstant()); }

py::object CorvaneVector::fromList(const py::object& data, const py::object& type) {
    // The test is Python's isinstance, so a subclass of list passes, while a tuple is refused with
    // NEED_LIST. It runs before the type is parsed, so when both arguments are wrong the error is
    // about the data.
    requireInstance(data, converter::pyObjs().list_type, NEED_LIST);
    // The Python class follows the type of the constant that was built, not the class the factory
    // was called on.
    return CorvaneVector::wrap(convertSequence(data, converter::Converter::toHelperType(type), converter::CK_VECTOR));
}
py::object CorvaneVector::fromTuple(const py::object& data, const py::object& type) {
    requireInstance(data, converter::pyObjs().tuple_type, NEED_TUPLE);
    return CorvaneVector::wrap(convertSequence(data, converter::Converter::toHelperType(type), converter::CK_VECTOR));
}

// ---- AnyVector ----

std::string CorvaneAnyVector::OperatorRepr() const {
    return "AnyVector(" + shownText(*this) + sizeSuffix(*this) + ")";
}

py::object CorvaneAnyVector::fromList(const py::object& data) {
    requireInstance(data, converter::pyObjs().list_type, NEED_LIST);
    return CorvaneVector::wrap(convertSequence(data, ANY_TYPE, converter::CK_ANYVECTOR));
}
py::object CorvaneAnyVector::fromTuple(const py::object& data) {
    requireInstance(data, converter::pyObjs().tuple_type, NEED_TUPLE);
    return CorvaneVector::wrap(convertSequence(data, ANY_TYPE, converter::CK_ANYVECTOR));
}

// ---- ArrayVector ----

std::string CorvaneArrayVector::OperatorRepr() const {
    const std::string typeName = typeNameOf(getConstant());
    return "ArrayVector(" + shownText(*this) + ", type=" + typeName + sizeSuffix(*this) + ")";
}

py::object CorvaneArrayVector::fromList(const py::object& data, const py::object& type) {
    requireInstance(data, converter::pyObjs().list_type, NEED_LIST);
    return CorvaneVector::wrap(convertSequence(data, converter::Converter::toHelperType(type), converter::CK_ARRAYVECTOR));
}
py::object CorvaneArrayVector::fromTuple(const py::object& data, const py::object& type) {
    requireInstance(data, converter::pyObjs().tuple_type, NEED_TUPLE);
    return CorvaneVector::wrap(convertSequence(data, converter::Converter::toHelperType(type), converter::CK_ARRAYVECTOR));
}

// ---- Matrix ----

py::object CorvaneMatrix::getDataForm() const { return makeDataForm(hcx::DF_MATRIX); }

std::string CorvaneMatrix::OperatorRepr() const {
    const std::string typeName = typeNameOf(getConstant());
    // The text starts on a line of its own, so its first line is not shifted against the following
    // ones by the "Matrix(" prefix.
    return "Matrix(\n" + getString() + ", type=" + typeName + ")";
}

py::object CorvaneMatrix::toNumpy() const {
    const hcx::ConstantSP& matrix = getConstant();
    const int type = matrix->getType();
    // The shape is read while the value still has its matrix form; it is needed after the flat
    // conversion, whose result no longer tells rows from columns.
    const auto rows = static_cast<py::ssize_t>(matrix->rows());
    const auto columns = static_cast<py::ssize_t>(matrix->columns());
    if (hcx::Util::getCategory(type) == hcx::MIXED)
        throw BindDataException("Cannot create Matrix with mixing incompatible types.");
    py::object flat;
    {
        // One conversion of the column-major storage as a vector of rows x columns elements.
        FlatMatrixView view(matrix);
        // `matrix` refers to the same constant the view has flipped, so the vector conversion sees
        // a vector. The inner block ends the view at once, and its destructor restores the matrix
        // form even if the conversion throws.
        flat = converter::Converter::toNumpy_Vector(matrix);
    }
    py::object array = converter::pyObjs().numpy.attr("asarray")(flat);
    // The shape is given as (columns, rows) because each run of `rows` elements is one column. For
    // 2 rows and 3 columns stored as a, b, c, d, e, f, this gives [[a,b],[c,d],[e,f]], and the
    // transpose gives [[a,c,e],[b,d,f]]. Resizing to (rows, columns) directly would mix the
    // columns. The element count stays the same.
    array.attr("resize")(py::make_tuple(columns, rows));
    return array.attr("transpose")();
}

py::object CorvaneMatrix::toList() const { return converter::Converter::toList_Matrix(getConstant()); }


}  // namespace pybind_halcyra
