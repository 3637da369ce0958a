// hcx::Matrix: a vector whose form is MATRIX, its elements column-major (column c occupies
// elements [c * rows, (c + 1) * rows)). It wraps one flat vector and forwards every element
// operation to it, so block reads and writes run at vector speed. Setting the form in the flag
// word to VECTOR makes it read as that flat vector; setting it back restores the matrix.
// Row and column labels are optional vectors; unset they read as the nothing VOID.
#pragma once

#include <string>

#include "hcx/Vector.h"

namespace hcx {

// Serves a matrix through the whole Vector interface while storing its elements in one inner
// vector, data_. Calls that depend on shape, such as rows(), columns() and set(column, row,
// value), use the form and the two stored dimensions, while the long list of one-line overrides
// passes its arguments to data_ unchanged. An index, start or len in those overrides is therefore
// a flat element position in either form, with element (column, row) at column * rows + row. The
// shape and the labels live beside data_, so an operation on the elements does not adjust them. A
// new element method in Vector needs its own forward here, or a call on a matrix will run the base
// version.
class Matrix : public Vector {
public:
    // data must hold columns * rows elements.
    Matrix(const VectorSP& data, INDEX columns, INDEX rows);
    // The override compiles only because the base destructor is virtual, so a matrix may be
    // deleted through a pointer to its base.
    ~Matrix() override;

    // Returns a reference to the matrix's own handle, not to a copy of the elements. Writing
    // through it changes this matrix, and the reference itself is good only while the matrix
    // exists; copy the handle to keep it longer.
    const VectorSP& getDataVector() const { return data_; }
    // The form is looked up on each call and not cached, so a change to the flag word takes effect
    // at the next call of rows() or columns().
    bool isMatrixForm() const { return getForm() == DF_MATRIX; }

    // ---- shape: the matrix's while its form is MATRIX, else the flat vector's ----
    INDEX rows() const override { return isMatrixForm() ? rows_ : data_->size(); }
    // A flat reading is one column, so it agrees with rows(), which then gives the element count.
    // A matrix of 3 rows and 2 columns answers 3 and 2 in matrix form, and 6 and 1 once its form
    // is VECTOR; the product is 6 both ways.
    INDEX columns() const override { return isMatrixForm() ? columns_ : 1; }
    // A copy of column `index`; throws outside the matrix.
    ConstantSP getColumn(INDEX index) const override;

    using Constant::set;
    // Writes a scalar at (column, row), or a vector's elements consecutively (column-major) from
    // there; false when they do not fit or their type cannot be stored.
    bool set(INDEX column, INDEX row, const ConstantSP& value);
    // One index means a flat position even while the form is MATRIX. With 3 rows, get(4) is column
    // 1, row 1, because 4 = 1 * 3 + 1.
    ConstantSP get(INDEX index) const override { return data_->get(index); }
    // The column comes first and the row second, the reverse of usual matrix notation. Both have
    // the same type, so swapped arguments still compile and address a different element.
    ConstantSP get(INDEX column, INDEX row) const override;
    // The index object goes to the flat vector as it is, so the numbers in it are element
    // positions and not column numbers, whatever the form.
    ConstantSP get(const ConstantSP& index) const override { return data_->get(index); }

    // ---- labels ----
    ConstantSP getRowLabel() const override;
    // Column labels pair with columns() and row labels with rows(); neither is related to size(),
    // which counts elements.
    ConstantSP getColumnLabel() const override;
    // A vector of `rows()` (or `columns()`) elements, or null/void to remove; throws otherwise.
    void setRowLabel(const ConstantSP& label);
    void setColumnLabel(const ConstantSP& label);

    // ---- copies and texts ----
    using Vector::getInstance;
    using Vector::getValue;
    // Declaring a name in a derived class hides the base's overloads of that name. The using
    // declarations above bring them back, so removing one can break callers that use an overload
    // not redeclared here.
    ConstantSP getInstance() const override;
    ConstantSP getValue() const override;
    // The new vector is made by data_ from a size alone. This matrix's rows, columns and labels
    // are not passed on, so use the overload without arguments when a matrix is wanted.
    VectorSP getInstance(INDEX size) const override { return data_->getInstance(size); }
    VectorSP getValue(INDEX capacity) const override;
    // This text of the whole object has its own implementation, whereas getString(index) further
    // down is passed to data_ and gives the text of one element.
    std::string getString() const override;
    std::string getScript() const override;

    // ---- everything else is the flat vector's ----
    using Vector::hasNull;
    using Vector::reverse;
    INDEX capacity() const override { return data_->capacity(); }
    // Changes the element count of data_ and leaves rows_ and columns_ as they are. After a 3 by 2
    // matrix is resized to 8 elements, size() gives 8 while rows() and columns() still give 3 and
    // 2 in matrix form.
    bool resize(INDEX size) override { return data_->resize(size); }
    // Acts on the elements only; the stored dimensions and the labels stay.
    void clear() override { data_->clear(); }
    bool reserve(INDEX capacity) override { return data_->reserve(capacity); }
    int getUnitLength() const override { return data_->getUnitLength(); }
    bool isFastMode() const override { return data_->isFastMode(); }
    // The address is whatever data_ returns, with no copy made here. Where it points at the
    // elements they lie column after column, so moving one column to the right means moving on by
    // rows_ elements.
    void* getDataArray() const override { return data_->getDataArray(); }
    SymbolBaseSP getSymbolBase() const override { return data_->getSymbolBase(); }
    // The range counts elements and may cross a column border. With 3 rows, start 2 and len 2
    // cover the last element of column 0 and the first of column 1.
    VectorSP getSubVector(INDEX start, INDEX len) const override { return data_->getSubVector(start, len); }
    // Reverses the flat order, which turns round both the columns and the rows within them.
    // Columns (1, 2, 3) and (4, 5, 6) become (6, 5, 4) and (3, 2, 1), while the labels keep their
    // order.
    void reverse() override { data_->reverse(); }
    void reverse(INDEX start, INDEX len) override { data_->reverse(start, len); }
    // Looks at a flat range, so column c is checked with start c * rows and len rows. The using
    // declaration above keeps the base's other hasNull overloads callable on a Matrix.
    bool hasNull(INDEX start, INDEX len) const override { return data_->hasNull(start, len); }
    // This and the typed appends below add to the end of data_, after the last column, without
    // changing columns_. They return data_'s result, so a false has to be handled by the caller.
    bool append(const ConstantSP& value) override { return data_->append(value); }
    bool append(const ConstantSP& value, INDEX start, INDEX len) override { return data_->append(value, start, len); }
    bool appendBool(const char* buf, int len) override { return data_->appendBool(buf, len); }
    bool appendChar(const char* buf, int len) override { return data_->appendChar(buf, len); }
    bool appendShort(const short* buf, int len) override { return data_->appendShort(buf, len); }
    bool appendInt(const int* buf, int len) override { return data_->appendInt(buf, len); }
    bool appendLong(const long long* buf, int len) override { return data_->appendLong(buf, len); }
    bool appendIndex(const INDEX* buf, int len) override { return data_->appendIndex(buf, len); }
    bool appendFloat(const float* buf, int len) override { return data_->appendFloat(buf, len); }
    bool appendDouble(const double* buf, int len) override { return data_->appendDouble(buf, len); }
    bool appendString(const std::string* buf, int len) override { return data_->appendString(buf, len); }
    bool appendString(const char** buf, int len) override { return data_->appendString(buf, len); }
    bool appendString(const HalcyraString* buf, int len) override { return data_->appendString(buf, len); }
    bool appendGuid(const Guid* buf, int len) override { return data_->appendGuid(buf, len); }
    bool appendDecimal32(const int* buf, int len, int scale) override { return data_->appendDecimal32(buf, len, scale); }
    bool appendDecimal64(const long long* buf, int len, int scale) override { return data_->appendDecimal64(buf, len, scale); }
    bool appendDecimal128(const __int128* buf, int len, int scale) override { return data_->appendDecimal128(buf, len, scale); }
    // To fill just column c, pass start = c * rows and len = rows. A longer len runs on into the
    // next column, since nothing here stops at a column border.
    bool fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset) override { return data_->fill(start, len, value, valueOffset); }
    int getExtraParamForType() const override { return data_->getExtraParamForType(); }
    // Asked of data_ on each call, so the matrix holds no second copy of the type that could get
    // out of step.
    DATA_TYPE getRawType() const override { return data_->getRawType(); }
    // The iterator is made by data_, but self is passed on unchanged: it stays the handle the
    // caller gave and is not replaced by one to data_.
    ConstantSP getIterator(const ConstantSP& self) const override { return data_->getIterator(self); }
    // The getters without an index treat the whole object as a single value. What that means for a
    // vector of several elements is decided by data_, and the shape plays no part.
    char getBool() const override { return data_->getBool(); }
    char getChar() const override { return data_->getChar(); }
    short getShort() const override { return data_->getShort(); }
    int getInt() const override { return data_->getInt(); }
    long long getLong() const override { return data_->getLong(); }
    INDEX getIndex() const override { return data_->getIndex(); }
    float getFloat() const override { return data_->getFloat(); }
    double getDouble() const override { return data_->getDouble(); }
    const std::string& getStringRef() const override { return data_->getStringRef(); }
    Guid getInt128() const override { return data_->getInt128(); }
    const unsigned char* getBinary() const override { return data_->getBinary(); }
    bool isNull() const override { return data_->isNull(); }
    int getDecimal32(int scale) const override { return data_->getDecimal32(scale); }
    long long getDecimal64(int scale) const override { return data_->getDecimal64(scale); }
    __int128 getDecimal128(int scale) const override { return data_->getDecimal128(scale); }
    // The setters without an index are the counterpart of those getters: data_ decides how one
    // value applies to the whole vector.
    void setBool(char val) override { data_->setBool(val); }
    void setChar(char val) override { data_->setChar(val); }
    void setShort(short val) override { data_->setShort(val); }
    void setInt(int val) override { data_->setInt(val); }
    void setLong(long long val) override { data_->setLong(val); }
    void setIndex(INDEX val) override { data_->setIndex(val); }
    void setFloat(float val) override { data_->setFloat(val); }
    void setDouble(double val) override { data_->setDouble(val); }
    void setString(const std::string& val) override { data_->setString(val); }
    void setBinary(const unsigned char* val, int unitLength) override { data_->setBinary(val, unitLength); }
    void setNull() override { data_->setNull(); }
    // From here on each getter reads one element by flat position. No check against rows or
    // columns is made at this level, so a row number too large for its column lands in a later
    // column: with 3 rows, column 0 and row 4 give position 4, which is column 1, row 1.
    char getBool(INDEX index) const override { return data_->getBool(index); }
    char getChar(INDEX index) const override { return data_->getChar(index); }
    short getShort(INDEX index) const override { return data_->getShort(index); }
    int getInt(INDEX index) const override { return data_->getInt(index); }
    long long getLong(INDEX index) const override { return data_->getLong(index); }
    INDEX getIndex(INDEX index) const override { return data_->getIndex(index); }
    float getFloat(INDEX index) const override { return data_->getFloat(index); }
    double getDouble(INDEX index) const override { return data_->getDouble(index); }
    std::string getString(INDEX index) const override { return data_->getString(index); }
    // The reference is handed through from data_ without a temporary in between, so its lifetime
    // is the one data_ gives it.
    const std::string& getStringRef(INDEX index) const override { return data_->getStringRef(index); }
    Guid getInt128(INDEX index) const override { return data_->getInt128(index); }
    const unsigned char* getBinary(INDEX index) const override { return data_->getBinary(index); }
    bool isNull(INDEX index) const override { return data_->isNull(index); }
    int getDecimal32(INDEX index, int scale) const override { return data_->getDecimal32(index, scale); }
    long long getDecimal64(INDEX index, int scale) const override { return data_->getDecimal64(index, scale); }
    __int128 getDecimal128(INDEX index, int scale) const override { return data_->getDecimal128(index, scale); }
    // Block reads take a flat start and a count of elements. Column 1 of a matrix with 3 rows is
    // start 3, len 3, and several neighbouring columns can be read in one call. len is an int, so
    // where INDEX is wider, a very large matrix has to be read in several blocks.
    bool isNull(INDEX start, int len, char* buf) const override { return data_->isNull(start, len, buf); }
    bool isValid(INDEX start, int len, char* buf) const override { return data_->isValid(start, len, buf); }
    bool getBool(INDEX start, int len, char* buf) const override { return data_->getBool(start, len, buf); }
    bool getChar(INDEX start, int len, char* buf) const override { return data_->getChar(start, len, buf); }
    bool getShort(INDEX start, int len, short* buf) const override { return data_->getShort(start, len, buf); }
    bool getInt(INDEX start, int len, int* buf) const override { return data_->getInt(start, len, buf); }
    bool getLong(INDEX start, int len, long long* buf) const override { return data_->getLong(start, len, buf); }
    bool getIndex(INDEX start, int len, INDEX* buf) const override { return data_->getIndex(start, len, buf); }
    bool getFloat(INDEX start, int len, float* buf) const override { return data_->getFloat(start, len, buf); }
    bool getDouble(INDEX start, int len, double* buf) const override { return data_->getDouble(start, len, buf); }
    bool getString(INDEX start, int len, std::string** buf) const override { return data_->getString(start, len, buf); }
    bool getString(INDEX start, int len, char** buf) const override { return data_->getString(start, len, buf); }
    bool getBinary(INDEX start, int len, int unitLength, unsigned char* buf) const override { return data_->getBinary(start, len, unitLength, buf); }
    bool getDecimal32(INDEX start, int len, int scale, int* buf) const override { return data_->getDecimal32(start, len, scale, buf); }
    bool getDecimal64(INDEX start, int len, int scale, long long* buf) const override { return data_->getDecimal64(start, len, scale, buf); }
    bool getDecimal128(INDEX start, int len, int scale, __int128* buf) const override { return data_->getDecimal128(start, len, scale, buf); }
    // These overloads gather scattered elements, each entry of indices being a flat position. That
    // is the way to read a row, whose elements lie rows apart: row 1 of a 3 by 2 matrix is the
    // list 1, 4.
    bool isNull(const INDEX* indices, int len, char* buf) const override { return data_->isNull(indices, len, buf); }
    bool isValid(const INDEX* indices, int len, char* buf) const override { return data_->isValid(indices, len, buf); }
    bool getBool(const INDEX* indices, int len, char* buf) const override { return data_->getBool(indices, len, buf); }
    bool getChar(const INDEX* indices, int len, char* buf) const override { return data_->getChar(indices, len, buf); }
    bool getShort(const INDEX* indices, int len, short* buf) const override { return data_->getShort(indices, len, buf); }
    bool getInt(const INDEX* indices, int len, int* buf) const override { return data_->getInt(indices, len, buf); }
    bool getLong(const INDEX* indices, int len, long long* buf) const override { return data_->getLong(indices, len, buf); }
    bool getIndex(const INDEX* indices, int len, INDEX* buf) const override { return data_->getIndex(indices, len, buf); }
    bool getFloat(const INDEX* indices, int len, float* buf) const override { return data_->getFloat(indices, len, buf); }
    bool getDouble(const INDEX* indices, int len, double* buf) const override { return data_->getDouble(indices, len, buf); }
    bool getString(const INDEX* indices, int len, std::string** buf) const override { return data_->getString(indices, len, buf); }
    bool getString(const INDEX* indices, int len, char** buf) const override { return data_->getString(indices, len, buf); }
    bool getBinary(const INDEX* indices, int len, int unitLength, unsigned char* buf) const override { return data_->getBinary(indices, len, unitLength, buf); }
    bool getDecimal32(const INDEX* indices, int len, int scale, int* buf) const override { return data_->getDecimal32(indices, len, scale, buf); }
    bool getDecimal64(const INDEX* indices, int len, int scale, long long* buf) const override { return data_->getDecimal64(indices, len, scale, buf); }
    bool getDecimal128(const INDEX* indices, int len, int scale, __int128* buf) const override { return data_->getDecimal128(indices, len, scale, buf); }
    // Read the result through the returned pointer and not through buf: data_ chooses which
    // address comes back, and this layer neither copies nor compares.
    const char* getBoolConst(INDEX start, int len, char* buf) const override { return data_->getBoolConst(start, len, buf); }
    const char* getCharConst(INDEX start, int len, char* buf) const override { return data_->getCharConst(start, len, buf); }
    const short* getShortConst(INDEX start, int len, short* buf) const override { return data_->getShortConst(start, len, buf); }
    const int* getIntConst(INDEX start, int len, int* buf) const override { return data_->getIntConst(start, len, buf); }
    const long long* getLongConst(INDEX start, int len, long long* buf) const override { return data_->getLongConst(start, len, buf); }
    const INDEX* getIndexConst(INDEX start, int len, INDEX* buf) const override { return data_->getIndexConst(start, len, buf); }
    const float* getFloatConst(INDEX start, int len, float* buf) const override { return data_->getFloatConst(start, len, buf); }
    const double* getDoubleConst(INDEX start, int len, double* buf) const override { return data_->getDoubleConst(start, len, buf); }
    // The const covers the matrix and not symBase, which is passed as a writable pointer together
    // with insertIfNotThere, so a read may still affect the caller's symbol base.
    const int* getSymbolConst(INDEX start, int len, int* buf, SymbolBase* symBase, bool insertIfNotThere) const override { return data_->getSymbolConst(start, len, buf, symBase, insertIfNotThere); }
    char** getStringConst(INDEX start, int len, char** buf) const override { return data_->getStringConst(start, len, buf); }
    HalcyraString** getStringConst(INDEX start, int len, HalcyraString** buf) const override { return data_->getStringConst(start, len, buf); }
    const unsigned char* getBinaryConst(INDEX start, int len, int unitLength, unsigned char* buf) const override { return data_->getBinaryConst(start, len, unitLength, buf); }
    const int* getDecimal32Const(INDEX start, int len, int scale, int* buf) const override { return data_->getDecimal32Const(start, len, scale, buf); }
    const long long* getDecimal64Const(INDEX start, int len, int scale, long long* buf) const override { return data_->getDecimal64Const(start, len, scale, buf); }
    const __int128* getDecimal128Const(INDEX start, int len, int scale, __int128* buf) const override { return data_->getDecimal128Const(start, len, scale, buf); }
    // The pointer returned is writable although the method is const. data_ decides what it points
    // to, so compare it with buf before assuming that a write reaches either the elements or the
    // buffer.
    char* getBoolBuffer(INDEX start, int len, char* buf) const override { return data_->getBoolBuffer(start, len, buf); }
    char* getCharBuffer(INDEX start, int len, char* buf) const override { return data_->getCharBuffer(start, len, buf); }
    short* getShortBuffer(INDEX start, int len, short* buf) const override { return data_->getShortBuffer(start, len, buf); }
    int* getIntBuffer(INDEX start, int len, int* buf) const override { return data_->getIntBuffer(start, len, buf); }
    long long* getLongBuffer(INDEX start, int len, long long* buf) const override { return data_->getLongBuffer(start, len, buf); }
    INDEX* getIndexBuffer(INDEX start, int len, INDEX* buf) const override { return data_->getIndexBuffer(start, len, buf); }
    float* getFloatBuffer(INDEX start, int len, float* buf) const override { return data_->getFloatBuffer(start, len, buf); }
    double* getDoubleBuffer(INDEX start, int len, double* buf) const override { return data_->getDoubleBuffer(start, len, buf); }
    unsigned char* getBinaryBuffer(INDEX start, int len, int unitLength, unsigned char* buf) const override { return data_->getBinaryBuffer(start, len, unitLength, buf); }
    int* getDecimal32Buffer(INDEX start, int len, int scale, int* buf) const override { return data_->getDecimal32Buffer(start, len, scale, buf); }
    long long* getDecimal64Buffer(INDEX start, int len, int scale, long long* buf) const override { return data_->getDecimal64Buffer(start, len, scale, buf); }
    __int128* getDecimal128Buffer(INDEX start, int len, int scale, __int128* buf) const override { return data_->getDecimal128Buffer(start, len, scale, buf); }
    void nullFill(const ConstantSP& val) override { data_->nullFill(val); }
    // The single-element setters also use flat positions: (column, row) has to be turned into
    // column * rows + row first, or passed to set(column, row, value).
    void setBool(INDEX index, char val) override { data_->setBool(index, val); }
    void setChar(INDEX index, char val) override { data_->setChar(index, val); }
    void setShort(INDEX index, short val) override { data_->setShort(index, val); }
    void setInt(INDEX index, int val) override { data_->setInt(index, val); }
    void setLong(INDEX index, long long val) override { data_->setLong(index, val); }
    void setIndex(INDEX index, INDEX val) override { data_->setIndex(index, val); }
    void setFloat(INDEX index, float val) override { data_->setFloat(index, val); }
    void setDouble(INDEX index, double val) override { data_->setDouble(index, val); }
    void setString(INDEX index, const std::string& val) override { data_->setString(index, val); }
    void setBinary(INDEX index, int unitLength, const unsigned char* val) override { data_->setBinary(index, unitLength, val); }
    void setNull(INDEX index) override { data_->setNull(index); }
    // Unlike the void setters above, the decimal ones return a result. It is passed straight back,
    // so the caller has to look at it to notice a refused value.
    bool setDecimal32(INDEX index, int scale, int val) override { return data_->setDecimal32(index, scale, val); }
    bool setDecimal64(INDEX index, int scale, long long val) override { return data_->setDecimal64(index, scale, val); }
    bool setDecimal128(INDEX index, int scale, __int128 val) override { return data_->setDecimal128(index, scale, val); }
    // Easily confused with set(column, row, value): here the value is the second argument and the
    // last number is a position inside that value, not a row of this matrix.
    bool set(INDEX index, const ConstantSP& value, INDEX valueIndex) override { return data_->set(index, value, valueIndex); }
    bool set(INDEX index, const ConstantSP& value) override { return data_->set(index, value); }
    bool set(const ConstantSP& index, const ConstantSP& value) override { return data_->set(index, value); }
    // Hands the value to data_ alone; the dimensions and labels are not taken from it, even when
    // it is itself a matrix.
    bool assign(const ConstantSP& value) override { return data_->assign(value); }
    // Block writes follow the same layout as block reads, so writing column c takes start = c *
    // rows and len = rows, with buf holding that column from its first row down.
    bool setBool(INDEX start, int len, const char* buf) override { return data_->setBool(start, len, buf); }
    bool setChar(INDEX start, int len, const char* buf) override { return data_->setChar(start, len, buf); }
    bool setShort(INDEX start, int len, const short* buf) override { return data_->setShort(start, len, buf); }
    bool setInt(INDEX start, int len, const int* buf) override { return data_->setInt(start, len, buf); }
    bool setLong(INDEX start, int len, const long long* buf) override { return data_->setLong(start, len, buf); }
    bool setIndex(INDEX start, int len, const INDEX* buf) override { return data_->setIndex(start, len, buf); }
    bool setFloat(INDEX start, int len, const float* buf) override { return data_->setFloat(start, len, buf); }
    bool setDouble(INDEX start, int len, const double* buf) override { return data_->setDouble(start, len, buf); }
    bool setString(INDEX start, int len, const std::string* buf) override { return data_->setString(start, len, buf); }
    bool setString(INDEX start, int len, char** buf) override { return data_->setString(start, len, buf); }
    bool setBinary(INDEX start, int len, int unitLength, const unsigned char* buf) override { return data_->setBinary(start, len, unitLength, buf); }
    bool setDecimal32(INDEX start, int len, int scale, const int* buf) override { return data_->setDecimal32(start, len, scale, buf); }
    bool setDecimal64(INDEX start, int len, int scale, const long long* buf) override { return data_->setDecimal64(start, len, scale, buf); }
    bool setDecimal128(INDEX start, int len, int scale, const __int128* buf) override { return data_->setDecimal128(start, len, scale, buf); }
    // The two overloads differ only in the type of inc. A plain int converts equally well to long
    // long and to double, so add(0, 6, 1) is ambiguous and does not compile; write 1LL or 1.0 to
    // choose.
    bool add(INDEX start, INDEX len, long long inc) override { return data_->add(start, len, inc); }
    bool add(INDEX start, INDEX len, double inc) override { return data_->add(start, len, inc); }
    int compare(INDEX index, const ConstantSP& target) const override { return data_->compare(index, target); }
    // The flag is kept by data_ and not by the matrix, so code that works through getDataVector()
    // and code that works through the matrix see the same one.
    void setContainsNull(bool containsNull) override { data_->setContainsNull(containsNull); }
    bool containsNull() const override { return data_->containsNull(); }
    bool sizeable() const override { return data_->sizeable(); }
    // Counts all elements in either form, so it is not a bound for a loop over rows or columns: a
    // 3 by 2 matrix gives 6.
    INDEX size() const override { return data_->size(); }
    // Reports what data_ reports; the labels are not added in.
    long long getAllocatedMemory() const override { return data_->getAllocatedMemory(); }

private:
    // Must hold a vector for the whole life of the matrix, because the forwards above dereference
    // it without a null test.
    VectorSP data_;
    // Declared before rows_, in the same order as the constructor's parameters. Switching the form
    // only changes whether columns() consults it, which is why the matrix shape can come back
    // unchanged.
    INDEX columns_;
    // Also the distance between neighbouring columns in data_, so a wrong value would shift every
    // column after the first.
    INDEX rows_;
    // Kept apart from data_, so reversing, appending or clearing elements neither reorders nor
    // resizes the labels.
    ConstantSP rowLabel_;
    ConstantSP columnLabel_;
};

// Use this handle where the matrix's own methods are needed, such as getDataVector() or the label
// setters.
typedef ObjectPtr<Matrix> MatrixSP;

}  // namespace hcx
