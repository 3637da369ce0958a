/*
 * Gives typed access to the columns of a table, one row at a time. The constructor picks a reader
 * for a column from its raw storage type and notes the choice as a kind. The getters check that
 * kind, then read the row at position, which they use but do not move. A request that does not fit
 * the kind ends in an exception that names the column.
 */
#include "mes/ResultSet.h"

#include "hcx/TypeTraits.h"

#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// The fixed-width binary reads of the raw code 33 columns, by element width.
const long long* fetchBinary64(const Constant& v, INDEX s, int n, long long* b) {
    // The caller's buffer goes in as plain bytes, so the width passed here must equal the element
    // size of the pointer type, and the buffer must hold n such elements.
    return reinterpret_cast<const long long*>(v.getBinaryConst(s, n, 8, reinterpret_cast<unsigned char*>(b)));
}
const int* fetchBinary32(const Constant& v, INDEX s, int n, int* b) {
    return reinterpret_cast<const int*>(v.getBinaryConst(s, n, 4, reinterpret_cast<unsigned char*>(b)));
}

// A narrower decimal read as 128-bit raw values at its own scale: exact, and the null stays the null.
const __int128* fetchWidenedDecimal(const Constant& v, INDEX s, int n, __int128* b) {
    return v.getDecimal128Const(s, n, v.getExtraParamForType(), b);
}

template <DATA_TYPE Type>
constexpr auto fetch = &TypeTraits<Type>::read;

template <class T>
std::unique_ptr<ResultSet::Column<T>> reader(const VectorSP& column, ResultSet::Fetch<T> fetch) {
    return std::make_unique<ResultSet::Column<T>>(column, fetch);
}

}  // namespace

// Records are sized from columns_, and members are initialised in the order of their declaration,
// so columns_ has to be declared ahead of records_ in the class.
ResultSet::ResultSet(const TableSP& table)
    : table_(table), rows_(static_cast<int>(table->size())), columns_(static_cast<int>(table->columns())),
      records_(columns_) {
    for (int i = 0; i < columns_; ++i) {
        ConstantSP value = table->getColumn(i);
        // This check makes the cast to Vector below valid.
        if (value->getForm() != DF_VECTOR) throw RuntimeException("ResultSet doesn't support data type " + Util::getDataTypeString(value->getType()));
        VectorSP column(static_cast<Vector*>(value.get()));
        Record& r = records_[i];
        r.column = column;
        DATA_TYPE raw = column->getRawType();
        DATA_TYPE declared = column->getType();
        // Pushed before the array check can skip the column, so that rawTypes_ keeps the same
        // index as the table's columns.
        rawTypes_.push_back(raw);
        if (isArrayType(raw) || isArrayType(declared)) continue;  // array vectors: no reader, refused when read
        // The switch goes by the raw type, since that decides which read fits the stored data; the
        // declared type only settles the cases the raw type leaves open.
        switch (raw) {
            case DT_BOOL: r.kind = ReaderKind::Int8; r.int8 = reader<char>(column, fetch<DT_BOOL>); break;
            case DT_CHAR: r.kind = ReaderKind::Int8; r.int8 = reader<char>(column, fetch<DT_CHAR>); break;
            case DT_SHORT: r.kind = ReaderKind::Int16; r.int16 = reader<short>(column, fetch<DT_SHORT>); break;
            case DT_INT:
                // A column declared SYMBOL but stored as INT is read as text. With the int reader,
                // getInt would hand out the stored integers and getString would refuse the column.
                if (declared == DT_SYMBOL) {
                    r.kind = ReaderKind::Text;
                    r.text = reader<HalcyraString*>(column, fetch<DT_STRING>);
                } else {
                    r.kind = ReaderKind::Int32;
                    r.int32 = reader<int>(column, fetch<DT_INT>);
                }
                break;
            case DT_LONG:
            case DT_TIMESTAMP: r.kind = ReaderKind::Int64; r.int64 = reader<long long>(column, fetch<DT_LONG>); break;
            case DT_FLOAT: r.kind = ReaderKind::Float; r.float32 = reader<float>(column, fetch<DT_FLOAT>); break;
            case DT_DOUBLE: r.kind = ReaderKind::Double; r.float64 = reader<double>(column, fetch<DT_DOUBLE>); break;
            case DT_STRING:
            case DT_SYMBOL:
            case DT_BLOB:
                r.kind = ReaderKind::Text;
                r.text = reader<HalcyraString*>(column, fetch<DT_STRING>);
                break;
            // Shares the int128 field with the decimals but has a kind of its own, so
            // getDecimal128 refuses an INT128 column.
            case DT_INT128: r.kind = ReaderKind::Guid; r.int128 = reader<__int128>(column, fetch<DT_INT128>); break;
            case DT_UNKNOWN33: {
                // The raw type does not tell the element size here, so it comes from the declared
                // type. A width other than 4 or 8 gets no reader.
                int width = Util::getDataTypeWidth(declared);
                if (width == 4) { r.kind = ReaderKind::Binary32; r.binary32 = reader<int>(column, &fetchBinary32); }
                else if (width == 8) { r.kind = ReaderKind::Binary64; r.binary64 = reader<long long>(column, &fetchBinary64); }
                break;
            }
            case DT_DECIMAL128: r.kind = ReaderKind::Int128; r.int128 = reader<__int128>(column, fetch<DT_DECIMAL128>); break;
            // The narrower decimals get the same kind as DECIMAL128, so getDecimal128 serves all
            // three widths.
            case DT_DECIMAL32:
            case DT_DECIMAL64: r.kind = ReaderKind::Int128; r.int128 = reader<__int128>(column, &fetchWidenedDecimal); break;
            default:
                // Unlike an array column, a type that ends up here fails the whole construction,
                // even if nobody would read that column.
                throw RuntimeException("ResultSet doesn't support data type " + Util::getDataTypeString(declared));
        }
    }
}

ResultSet::~ResultSet() = default;

ResultSet::Record& ResultSet::record(int column) {
    if (column < 0 || column >= columns_) throw RuntimeException("the data for index " + std::to_string(column) + " is not a column of the table");
    return records_[column];
}

// The text in what must start with a space, as it follows the index directly: "the data for index
// 3 must be type of long (column qty)". The name is added only for an index inside the table, so a
// bad index can still be reported.
void throwColumnType(const TableSP& table, int column, const char* what) {
    std::string text = "the data for index " + std::to_string(column) + what;
    if (!table.isNull() && column >= 0 && column < table->columns()) text += " (column " + table->getColumnName(column) + ")";
    throw RuntimeException(text);
}

// Does not return, because throwColumnType throws on every path. The getters depend on this: they
// use the reader right after the check, or end without a return value.
void ResultSet::wrongType(int column, const char* text) const { throwColumnType(table_, column, text); }

// Takes 64-bit columns, TIMESTAMP included, and widens 32-bit INT ones.
long long ResultSet::getLong(int column) {
    Record& r = record(column);
    int row = static_cast<int>(position);
    if (r.kind == ReaderKind::Int64) return r.int64->value(row);
    if (r.kind == ReaderKind::Int32) return r.int32->value(row);
    wrongType(column, rawTypes_[column] == DT_LONG ? " must be type of long" : " must be type of long or int");
}

double ResultSet::getDouble(int column) {
    Record& r = record(column);
    int row = static_cast<int>(position);
    if (r.kind == ReaderKind::Double) return r.float64->value(row);
    if (r.kind == ReaderKind::Float) {
        float value = r.float32->value(row);
        // The FLOAT null is an ordinary number once widened, so it is swapped for the DOUBLE null
        // here; otherwise callers that test for NULL_DOUBLE would take it for a real value.
        return value == NULL_FLOAT ? NULL_DOUBLE : value;
    }
    wrongType(column, rawTypes_[column] == DT_DOUBLE ? " must be type of double" : " must be type of double or float");
}

int ResultSet::getInt(int column) {
    Record& r = record(column);
    if (r.kind != ReaderKind::Int32) wrongType(column, " must be type of int");
    return r.int32->value(static_cast<int>(position));
}

std::string ResultSet::getString(int column) {
    Record& r = record(column);
    if (r.kind != ReaderKind::Text) wrongType(column, " must be type of string");
    const HalcyraString* text = r.text->value(static_cast<int>(position));
    // A null text pointer comes back as an empty string, so callers can't tell the two apart.
    return text ? text->str() : std::string();
}

// Returns the unscaled integer: 12.34 in a column of scale 2 comes back as 1234. The caller has to
// get the scale from elsewhere.
__int128 ResultSet::getDecimal128(int column) {
    Record& r = record(column);
    if (r.kind != ReaderKind::Int128) wrongType(column, " must be type of decimal (DECIMAL32, DECIMAL64 or DECIMAL128)");
    return r.int128->value(static_cast<int>(position));
}

// Stricter than getLong: an INT column is refused, because it has no long long reader to hand out.
// The reference points into this object's records and must not outlive it.
ResultSet::Column<long long>& ResultSet::longColumn(int column) {
    Record& r = record(column);
    if (r.kind != ReaderKind::Int64) wrongType(column, " must be type of long");
    return *r.int64;
}

// A FLOAT column is refused here, since the null conversion is done in getDouble and not in a
// reader.
ResultSet::Column<double>& ResultSet::doubleColumn(int column) {
    Record& r = record(column);
    if (r.kind != ReaderKind::Double) wrongType(column, " must be type of double");
    return *r.float64;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
