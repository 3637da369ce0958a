#include "mes/ResultSet.h"

#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// The block reads, one per reader kind and source type.
const char* fetchBool(const Vector& v, INDEX s, int n, char* b) { return v.getBoolConst(s, n, b); }
const char* fetchChar(const Vector& v, INDEX s, int n, char* b) { return v.getCharConst(s, n, b); }
const short* fetchShort(const Vector& v, INDEX s, int n, short* b) { return v.getShortConst(s, n, b); }
const int* fetchInt(const Vector& v, INDEX s, int n, int* b) { return v.getIntConst(s, n, b); }
const long long* fetchLong(const Vector& v, INDEX s, int n, long long* b) { return v.getLongConst(s, n, b); }
const float* fetchFloat(const Vector& v, INDEX s, int n, float* b) { return v.getFloatConst(s, n, b); }
const double* fetchDouble(const Vector& v, INDEX s, int n, double* b) { return v.getDoubleConst(s, n, b); }
HalcyraString* const* fetchText(const Vector& v, INDEX s, int n, HalcyraString** b) { return v.getStringConst(s, n, b); }
const __int128* fetchBinary128(const Vector& v, INDEX s, int n, __int128* b) {
    return reinterpret_cast<const __int128*>(v.getBinaryConst(s, n, 16, reinterpret_cast<unsigned char*>(b)));
}
const long long* fetchBinary64(const Vector& v, INDEX s, int n, long long* b) {
    return reinterpret_cast<const long long*>(v.getBinaryConst(s, n, 8, reinterpret_cast<unsigned char*>(b)));
}
const int* fetchBinary32(const Vector& v, INDEX s, int n, int* b) {
    return reinterpret_cast<const int*>(v.getBinaryConst(s, n, 4, reinterpret_cast<unsigned char*>(b)));
}
const __int128* fetchDecimal128(const Vector& v, INDEX s, int n, __int128* b) {
    return v.getDecimal128Const(s, n, v.getExtraParamForType(), b);
}

template <class T>
std::unique_ptr<ResultSet::Column<T>> reader(const VectorSP& column, ResultSet::Fetch<T> fetch) {
    return std::make_unique<ResultSet::Column<T>>(column, fetch);
}

}  // namespace

ResultSet::ResultSet(const TableSP& table)
    : table_(table), rows_(static_cast<int>(table->size())), columns_(static_cast<int>(table->columns())),
      records_(columns_) {
    for (int i = 0; i < columns_; ++i) {
        ConstantSP value = table->getColumn(i);
        if (value->getForm() != DF_VECTOR) throw RuntimeException("ResultSet doesn't support data type " + Util::getDataTypeString(value->getType()));
        VectorSP column(static_cast<Vector*>(value.get()));
        Record& r = records_[i];
        r.column = column;
        DATA_TYPE raw = column->getRawType();
        DATA_TYPE declared = column->getType();
        rawTypes_.push_back(raw);
        if (isArrayType(raw) || isArrayType(declared)) continue;  // array vectors: no reader, refused when read
        switch (raw) {
            case DT_BOOL: r.kind = ReaderKind::Int8; r.int8 = reader<char>(column, &fetchBool); break;
            case DT_CHAR: r.kind = ReaderKind::Int8; r.int8 = reader<char>(column, &fetchChar); break;
            case DT_SHORT: r.kind = ReaderKind::Int16; r.int16 = reader<short>(column, &fetchShort); break;
            case DT_INT:
                if (declared == DT_SYMBOL) {
                    r.kind = ReaderKind::Text;
                    r.text = reader<HalcyraString*>(column, &fetchText);
                } else {
                    r.kind = ReaderKind::Int32;
                    r.int32 = reader<int>(column, &fetchInt);
                }
                break;
            case DT_LONG:
            case DT_TIMESTAMP: r.kind = ReaderKind::Int64; r.int64 = reader<long long>(column, &fetchLong); break;
            case DT_FLOAT: r.kind = ReaderKind::Float; r.float32 = reader<float>(column, &fetchFloat); break;
            case DT_DOUBLE: r.kind = ReaderKind::Double; r.float64 = reader<double>(column, &fetchDouble); break;
            case DT_STRING:
            case DT_SYMBOL:
            case DT_BLOB:
                r.kind = ReaderKind::Text;
                r.text = reader<HalcyraString*>(column, &fetchText);
                break;
            case DT_INT128: r.kind = ReaderKind::Guid; r.int128 = reader<__int128>(column, &fetchBinary128); break;
            case DT_UNKNOWN33: {
                int width = Util::getDataTypeWidth(declared);
                if (width == 4) { r.kind = ReaderKind::Binary32; r.binary32 = reader<int>(column, &fetchBinary32); }
                else if (width == 8) { r.kind = ReaderKind::Binary64; r.binary64 = reader<long long>(column, &fetchBinary64); }
                break;
            }
            case DT_DECIMAL128: r.kind = ReaderKind::Int128; r.int128 = reader<__int128>(column, &fetchDecimal128); break;
            default:
                throw RuntimeException("ResultSet doesn't support data type " + Util::getDataTypeString(declared));
        }
    }
}

ResultSet::~ResultSet() = default;

ResultSet::Record& ResultSet::record(int column) {
    if (column < 0 || column >= columns_) throw RuntimeException("the data for index " + std::to_string(column) + " is not a column of the table");
    return records_[column];
}

void ResultSet::wrongType(int column, const char* text) const {
    throw RuntimeException("the data for index " + std::to_string(column) + text);
}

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
    return text ? text->str() : std::string();
}

__int128 ResultSet::getDecimal128(int column) {
    Record& r = record(column);
    if (r.kind != ReaderKind::Int128 || rawTypes_[column] != DT_DECIMAL128) wrongType(column, " must be type of decimal128");
    return r.int128->value(static_cast<int>(position));
}

ResultSet::Column<long long>& ResultSet::longColumn(int column) {
    Record& r = record(column);
    if (r.kind != ReaderKind::Int64) wrongType(column, " must be type of long");
    return *r.int64;
}

ResultSet::Column<double>& ResultSet::doubleColumn(int column) {
    Record& r = record(column);
    if (r.kind != ReaderKind::Double) wrongType(column, " must be type of double");
    return *r.float64;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
