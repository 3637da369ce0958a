// hcx::Constant: the base of every engine value, with the named operations and their defaults.
// Subclasses override only what they support; a typed read of a kind the value cannot give throws.
#pragma once

#include <string>
#include <vector>

#include "hcx/Exceptions.h"
#include "hcx/Guid.h"
#include "hcx/HalcyraString.h"
#include "hcx/Object.h"
#include "hcx/Types.h"

namespace hcx {

// Gives engine code one interface for reading, writing, comparing and serialising a value without
// knowing its class. A small packed header carries flags, form, type and category, and the shape
// tests read it instead of the C++ class. Most positional calls drop the index and forward to the
// scalar call, so a scalar answers at whatever position is asked. Where a class adds no support,
// range and index-list calls return false, block reads throw and the plain setters do nothing, so
// callers must check the bool results. Decimal reads and writes throw in the base, in whichever
// group they appear.
class Constant;
class Heap;
class Session;
class ByteArrayCodeBuffer;
class DataInputStream;
class SymbolBase;

// Constant is still incomplete here, which is enough for a typedef. The inline bodies below may
// use `value->get(...)` because member bodies are compiled as if placed after the whole class.
typedef ObjectPtr<Constant> ConstantSP;
// Heap, Session and SymbolBase are only declared in this header, so code that dereferences one of
// these pointers must include the header that defines the class.
typedef SmartPointer<Heap> HeapSP;
typedef SmartPointer<Session> SessionSP;
typedef SmartPointer<SymbolBase> SymbolBaseSP;

// A concrete subclass must define at least getRawType, getInstance, getValue, getScript and
// getString, the pure virtuals here. Overriding one overload of a name hides its other overloads
// in the subclass, so a call through the subclass type needs a using-declaration, while a call
// through Constant or ConstantSP still sees them.
class Constant : public Object {
public:
    // Flag word bits.
    static constexpr unsigned short FLAG_TEMPORARY = 0x0001;
    // Separate from the NOTHING category: isNothing() tests this bit alone, so a
    // default-constructed value has category NOTHING and still answers false.
    static constexpr unsigned short FLAG_NOTHING = 0x0010;
    // Sits above the form bits (8 to 11), so setForm leaves it as it was; setFlags replaces it
    // along with the rest of the word.
    static constexpr unsigned short FLAG_SHARED_MESSAGE = 0x8000;
    // One shared string for the getStringRef defaults, which return a reference and so need an
    // object that outlives the call.
    static const std::string DEMPTY;

    // The flag word is 0, so the form bits are 0 and no flag is set. A DT_VOID type is also what
    // isVoidArg looks for in an argument.
    Constant() : flags_(0), type_(DT_VOID), category_(NOTHING) {}
    // Takes the flag word ready-made, with the form already in bits 8 to 11. Passing a bare form
    // here goes wrong: 1 would set FLAG_TEMPORARY and leave the form at 0, where the four-argument
    // constructor turns form 1 into 0x0100.
    Constant(unsigned short flags, int type, int category)
        : flags_(flags), type_(static_cast<unsigned char>(type)), category_(static_cast<unsigned char>(category)) {}
    // Builds the flag word from its parts: form 1 and temporary true give 0x0100 | 0x0001 =
    // 0x0101. The form is not masked as in setForm, so it must be 0 to 15 to stay clear of the
    // higher flag bits.
    Constant(int form, int type, int category, bool temporary)
        : flags_(static_cast<unsigned short>((form << 8) | (temporary ? FLAG_TEMPORARY : 0))),
          type_(static_cast<unsigned char>(type)), category_(static_cast<unsigned char>(category)) {}
    // Virtual, so releasing a value through a Constant pointer runs the subclass's destructor.
    ~Constant() override = default;

    // ---- header ----
    DATA_FORM getForm() const { return static_cast<DATA_FORM>((flags_ >> 8) & 0x0F); }
    // Clears bits 8 to 11 before writing the new form, so the other flags survive: 0x8101 with
    // form 2 becomes 0x8001, then 0x8201. A form above 15 loses its high bits.
    void setForm(int form) { flags_ = static_cast<unsigned short>((flags_ & ~0x0F00) | ((form & 0x0F) << 8)); }
    DATA_TYPE getType() const { return static_cast<DATA_TYPE>(type_); }
    // Changes the tag only; the stored elements are not converted. The type is kept in one byte,
    // so a code must lie in 0 to 255 to read back unchanged.
    void setType(int type) { type_ = static_cast<unsigned char>(type); }
    // Only the low four bits count as the category. setCategory stores the full byte, so a value
    // written with higher bits set reads back here without them.
    DATA_CATEGORY getCategory() const { return static_cast<DATA_CATEGORY>(category_ & 0x0F); }
    void setCategory(int category) { category_ = static_cast<unsigned char>(category); }
    unsigned short getFlags() const { return flags_; }
    // Replaces the whole word, form included. To change one flag, use its own setter or start from
    // getFlags(), otherwise a vector may stop answering as one.
    void setFlags(unsigned short flags) { flags_ = flags; }
    bool isTemporary() const { return flags_ & FLAG_TEMPORARY; }
    void setTemporary(bool v) { v ? flags_ |= FLAG_TEMPORARY : flags_ &= ~FLAG_TEMPORARY; }
    bool isNothing() const { return flags_ & FLAG_NOTHING; }
    void setNothing(bool v) { v ? flags_ |= FLAG_NOTHING : flags_ &= ~FLAG_NOTHING; }
    bool isScalar() const { return getForm() == DF_SCALAR; }
    bool isVector() const { return getForm() == DF_VECTOR; }
    bool isPair() const { return getForm() == DF_PAIR; }
    bool isMatrix() const { return getForm() == DF_MATRIX; }
    bool isSet() const { return getForm() == DF_SET; }
    bool isDictionary() const { return getForm() == DF_DICTIONARY; }
    bool isTable() const { return getForm() == DF_TABLE; }
    // About form, and unrelated to isArrayVector despite the name: a pair or a matrix passes here,
    // while a set, dictionary or table does not.
    bool isArray() const { return isVector() || isPair() || isMatrix(); }
    // Decided by the type code and not by the form, so changing the form never alters the answer.
    // Code that handles vectors must test this separately, as crossIntoColumn does before its
    // plain-vector path.
    bool isArrayVector() const { return type_ >= ARRAY_TYPE_BASE; }

    // The decimal scale of DECIMAL32/64/128 values; 0 for every other type.
    virtual int getExtraParamForType() const { return 0; }
    // 0 for plain values; engine objects (code, function definitions, ...) report their kind.
    virtual int getObjectType() const { return CONSTOBJ; }
    virtual DATA_TYPE getRawType() const = 0;
    virtual ConstantSP getInstance() const = 0;
    // The result is held by a ConstantSP, which takes ownership of a newly made object;
    // SystemHandle returns `new SystemHandle(...)` this way.
    virtual ConstantSP getValue() const = 0;

    // ---- values and texts ----
    virtual ConstantSP getValue(Heap* heap) { return getValue(); }
    // Falls back to getValue() and not to the object itself, so with a class that copies in
    // getValue, a write through the result does not reach the original.
    virtual ConstantSP getReference(Heap* heap) { return getValue(); }
    virtual std::string getScript() const = 0;
    virtual std::string getScript(Heap* heap) const { return getScript(); }
    // Forwards to the one-argument form, so a class whose code form does not depend on the heap
    // overrides only that one.
    virtual void serialize(Heap* heap, const SmartPointer<ByteArrayCodeBuffer>& buffer) const { serialize(buffer); }
    virtual bool isLargeConstant() const { return false; }
    virtual ConstantSP getIterator(const ConstantSP& self) const;
    virtual ConstantSP next();
    // Identity hash, matching equal() below, which compares addresses. A class that compares by
    // content must override both, or two equal values would hash apart.
    virtual unsigned long long hash() const { return reinterpret_cast<unsigned long long>(this); }
    // True only for the very same object: two separate scalars holding 5 are unequal unless their
    // class overrides this.
    virtual bool equal(const ConstantSP& target) const { return target.get() == this; }
    virtual bool tryName(const std::string& name) { return false; }

    // ---- scalar reads ----
    virtual char getBool() const;
    virtual char getChar() const;
    virtual short getShort() const;
    virtual int getInt() const;
    virtual long long getLong() const;
    virtual INDEX getIndex() const;
    virtual float getFloat() const;
    virtual double getDouble() const;
    virtual std::string getString() const = 0;
    virtual std::string getString(Heap* heap) const { return getString(); }
    // Does not follow getString(): a class that overrides only getString still returns DEMPTY
    // here, so this is no substitute for it unless the class overrides this too.
    virtual const std::string& getStringRef() const { return DEMPTY; }
    virtual Guid getInt128() const;
    virtual const unsigned char* getBinary() const;
    // Asks the value, through `->`. The pointer has its own isNull(), called with a dot, and
    // isVoidArg tests that one first because an empty pointer cannot be dereferenced.
    virtual bool isNull() const { return false; }
    // The body needs no return statement because decimalUnsupported is declared noreturn.
    virtual int getDecimal32(int scale) const { decimalUnsupported("getDecimal32"); }
    virtual long long getDecimal64(int scale) const { decimalUnsupported("getDecimal64"); }
    virtual __int128 getDecimal128(int scale) const { decimalUnsupported("getDecimal128"); }

    // ---- scalar writes (in place) ----
    virtual void setBool(char val) {}
    virtual void setChar(char val) {}
    virtual void setShort(short val) {}
    virtual void setInt(int val) {}
    virtual void setLong(long long val) {}
    virtual void setIndex(INDEX val) {}
    virtual void setFloat(float val) {}
    virtual void setDouble(double val) {}
    virtual void setString(const std::string& val) {}
    virtual void setBinary(const unsigned char* val, int unitLength) {}
    virtual void setNull() {}

    // ---- positional reads ----
    virtual char getBool(INDEX index) const { return getBool(); }
    virtual char getChar(INDEX index) const { return getChar(); }
    virtual short getShort(INDEX index) const { return getShort(); }
    virtual int getInt(INDEX index) const { return getInt(); }
    virtual long long getLong(INDEX index) const { return getLong(); }
    virtual INDEX getIndex(INDEX index) const { return getIndex(); }
    virtual float getFloat(INDEX index) const { return getFloat(); }
    virtual double getDouble(INDEX index) const { return getDouble(); }
    virtual std::string getString(INDEX index) const { return getString(); }
    // Returns DEMPTY directly and does not forward to getStringRef(), so overriding the scalar
    // form alone does not change this one.
    virtual const std::string& getStringRef(INDEX index) const { return DEMPTY; }
    virtual Guid getInt128(INDEX index) const { return getInt128(); }
    virtual const unsigned char* getBinary(INDEX index) const { return getBinary(); }
    virtual bool isNull(INDEX index) const { return isNull(); }
    // Throws directly instead of forwarding to getDecimal32(scale), so a decimal scalar class must
    // override the positional form too in order to be read by index.
    virtual int getDecimal32(INDEX index, int scale) const { decimalUnsupported("getDecimal32"); }
    virtual long long getDecimal64(INDEX index, int scale) const { decimalUnsupported("getDecimal64"); }
    virtual __int128 getDecimal128(INDEX index, int scale) const { decimalUnsupported("getDecimal128"); }

    virtual ConstantSP get(INDEX index) const { return getValue(); }
    // The column comes first and is dropped here: get(2, 5) becomes get(5). A class with real
    // columns must override this.
    virtual ConstantSP get(INDEX column, INDEX row) const { return get(row); }
    virtual ConstantSP get(const ConstantSP& index) const { return getValue(); }
    // The bool is true whenever get(index) returns without throwing; in the base it says nothing
    // about whether the index was found.
    virtual bool get(const ConstantSP& index, ConstantSP& result) const { result = get(index); return true; }
    virtual ConstantSP getColumn(INDEX index) const { return getValue(); }
    virtual ConstantSP getColumnRef(INDEX index);
    virtual ConstantSP getWindow(INDEX colStart, int colLength, INDEX rowStart, int rowLength) const { return getValue(); }
    virtual ConstantSP getSlice(const ConstantSP& rowIndex, const ConstantSP& colIndex) const;
    virtual ConstantSP getRowLabel() const;
    virtual ConstantSP getColumnLabel() const;

    // ---- range reads: false and nothing written unless a class supports them ----
    virtual bool isNull(INDEX start, int len, char* buf) const { return false; }
    virtual bool isValid(INDEX start, int len, char* buf) const { return false; }
    virtual bool getBool(INDEX start, int len, char* buf) const { return false; }
    virtual bool getChar(INDEX start, int len, char* buf) const { return false; }
    virtual bool getShort(INDEX start, int len, short* buf) const { return false; }
    virtual bool getInt(INDEX start, int len, int* buf) const { return false; }
    virtual bool getLong(INDEX start, int len, long long* buf) const { return false; }
    virtual bool getIndex(INDEX start, int len, INDEX* buf) const { return false; }
    virtual bool getFloat(INDEX start, int len, float* buf) const { return false; }
    virtual bool getDouble(INDEX start, int len, double* buf) const { return false; }
    virtual bool getString(INDEX start, int len, std::string** buf) const { return false; }
    virtual bool getString(INDEX start, int len, char** buf) const { return false; }
    virtual bool getBinary(INDEX start, int len, int unitLength, unsigned char* buf) const { return false; }
    // Throws where the other range reads return false, so a caller cannot probe for decimal
    // support by testing the result; check the type first.
    virtual bool getDecimal32(INDEX start, int len, int scale, int* buf) const { decimalUnsupported("getDecimal32"); }
    virtual bool getDecimal64(INDEX start, int len, int scale, long long* buf) const { decimalUnsupported("getDecimal64"); }
    virtual bool getDecimal128(INDEX start, int len, int scale, __int128* buf) const { decimalUnsupported("getDecimal128"); }

    // ---- index-list reads ----
    virtual bool isNull(const INDEX* indices, int len, char* buf) const { return false; }
    virtual bool isValid(const INDEX* indices, int len, char* buf) const { return false; }
    virtual bool getBool(const INDEX* indices, int len, char* buf) const { return false; }
    virtual bool getChar(const INDEX* indices, int len, char* buf) const { return false; }
    virtual bool getShort(const INDEX* indices, int len, short* buf) const { return false; }
    virtual bool getInt(const INDEX* indices, int len, int* buf) const { return false; }
    virtual bool getLong(const INDEX* indices, int len, long long* buf) const { return false; }
    virtual bool getIndex(const INDEX* indices, int len, INDEX* buf) const { return false; }
    virtual bool getFloat(const INDEX* indices, int len, float* buf) const { return false; }
    virtual bool getDouble(const INDEX* indices, int len, double* buf) const { return false; }
    virtual bool getString(const INDEX* indices, int len, std::string** buf) const { return false; }
    virtual bool getString(const INDEX* indices, int len, char** buf) const { return false; }
    virtual bool getBinary(const INDEX* indices, int len, int unitLength, unsigned char* buf) const { return false; }
    // As with the range form, a class without decimal support throws here instead of returning
    // false.
    virtual bool getDecimal32(const INDEX* indices, int len, int scale, int* buf) const { decimalUnsupported("getDecimal32"); }
    virtual bool getDecimal64(const INDEX* indices, int len, int scale, long long* buf) const { decimalUnsupported("getDecimal64"); }
    virtual bool getDecimal128(const INDEX* indices, int len, int scale, __int128* buf) const { decimalUnsupported("getDecimal128"); }

    // ---- block reads: a pointer into own storage, or into buf filled with the values ----
    virtual const char* getBoolConst(INDEX start, int len, char* buf) const { unsupported("getBoolConst method not supported"); }
    virtual const char* getCharConst(INDEX start, int len, char* buf) const { unsupported("getCharConst method not supported"); }
    virtual const short* getShortConst(INDEX start, int len, short* buf) const { unsupported("getShortConst method not supported"); }
    virtual const int* getIntConst(INDEX start, int len, int* buf) const { unsupported("getIntConst method not supported"); }
    virtual const long long* getLongConst(INDEX start, int len, long long* buf) const { unsupported("getLongConst method not supported"); }
    virtual const INDEX* getIndexConst(INDEX start, int len, INDEX* buf) const { unsupported("getIndexConst method not supported"); }
    virtual const float* getFloatConst(INDEX start, int len, float* buf) const { unsupported("getFloatConst method not supported"); }
    virtual const double* getDoubleConst(INDEX start, int len, double* buf) const { unsupported("getDoubleConst method not supported"); }
    virtual const int* getSymbolConst(INDEX start, int len, int* buf, SymbolBase* symBase, bool insertIfNotThere) const { unsupported("getSymbolConst method not supported"); }
    // Differs from the next overload only in the buffer's type, so a bare nullptr for buf would be
    // ambiguous; cast it to the pointer type wanted.
    virtual char** getStringConst(INDEX start, int len, char** buf) const { unsupported("getStringConst method not supported"); }
    virtual HalcyraString** getStringConst(INDEX start, int len, HalcyraString** buf) const { unsupported("getStringConst method not supported"); }
    virtual const unsigned char* getBinaryConst(INDEX start, int len, int unitLength, unsigned char* buf) const { unsupported("getBinaryConst method not supported"); }
    virtual const int* getDecimal32Const(INDEX start, int len, int scale, int* buf) const { decimalUnsupported("getDecimal32Const"); }
    virtual const long long* getDecimal64Const(INDEX start, int len, int scale, long long* buf) const { decimalUnsupported("getDecimal64Const"); }
    virtual const __int128* getDecimal128Const(INDEX start, int len, int scale, __int128* buf) const { decimalUnsupported("getDecimal128Const"); }

    // ---- writable buffers: own storage where contiguous, else the caller's buffer ----
    virtual char* getBoolBuffer(INDEX start, int len, char* buf) const { return buf; }
    virtual char* getCharBuffer(INDEX start, int len, char* buf) const { return buf; }
    virtual short* getShortBuffer(INDEX start, int len, short* buf) const { return buf; }
    virtual int* getIntBuffer(INDEX start, int len, int* buf) const { return nullptr; }
    virtual long long* getLongBuffer(INDEX start, int len, long long* buf) const { return buf; }
    virtual INDEX* getIndexBuffer(INDEX start, int len, INDEX* buf) const { return buf; }
    virtual float* getFloatBuffer(INDEX start, int len, float* buf) const { return buf; }
    virtual double* getDoubleBuffer(INDEX start, int len, double* buf) const { return buf; }
    virtual unsigned char* getBinaryBuffer(INDEX start, int len, int unitLength, unsigned char* buf) const { return buf; }
    virtual int* getDecimal32Buffer(INDEX start, int len, int scale, int* buf) const { decimalUnsupported("getDecimal32Buffer"); }
    virtual long long* getDecimal64Buffer(INDEX start, int len, int scale, long long* buf) const { decimalUnsupported("getDecimal64Buffer"); }
    virtual __int128* getDecimal128Buffer(INDEX start, int len, int scale, __int128* buf) const { decimalUnsupported("getDecimal128Buffer"); }

    // ---- serialisation ----
    virtual void serialize(const SmartPointer<ByteArrayCodeBuffer>& buffer) const;
    virtual int serialize(char* buf, int bufSize, INDEX indexStart, int offset, int& numElement, int& partial) const;
    virtual int deserialize(DataInputStream* in, INDEX indexStart, int targetNumElement, int& numElement);

    // ---- writes ----
    virtual void nullFill(const ConstantSP& val) {}
    // Forwards to the scalar setter and drops the index, so on a scalar a write at any position
    // changes its single value.
    virtual void setBool(INDEX index, char val) { setBool(val); }
    virtual void setChar(INDEX index, char val) { setChar(val); }
    virtual void setShort(INDEX index, short val) { setShort(val); }
    virtual void setInt(INDEX index, int val) { setInt(val); }
    virtual void setLong(INDEX index, long long val) { setLong(val); }
    virtual void setIndex(INDEX index, INDEX val) { setIndex(val); }
    virtual void setFloat(INDEX index, float val) { setFloat(val); }
    virtual void setDouble(INDEX index, double val) { setDouble(val); }
    virtual void setString(INDEX index, const std::string& val) { setString(val); }
    // The argument order differs from the scalar setBinary, which takes the bytes before the
    // length; the forwarding call swaps them.
    virtual void setBinary(INDEX index, int unitLength, const unsigned char* val) { setBinary(val, unitLength); }
    virtual void setNull(INDEX index) { setNull(); }
    virtual bool setDecimal32(INDEX index, int scale, int val) { decimalUnsupported("setDecimal32"); }
    virtual bool setDecimal64(INDEX index, int scale, long long val) { decimalUnsupported("setDecimal64"); }
    virtual bool setDecimal128(INDEX index, int scale, __int128 val) { decimalUnsupported("setDecimal128"); }
    // Fetches the element as its own value and passes it to the two-argument set, so a class that
    // overrides only that one already supports this. A vector class can override it to avoid a get
    // for each element copied.
    virtual bool set(INDEX index, const ConstantSP& value, INDEX valueIndex) { return set(index, value->get(valueIndex)); }
    // False means nothing was stored, so the result must be checked.
    virtual bool set(INDEX index, const ConstantSP& value) { return false; }
    virtual bool set(const ConstantSP& index, const ConstantSP& value) { return false; }
    virtual bool assign(const ConstantSP& value) { return false; }

    virtual bool setBool(INDEX start, int len, const char* buf) { return false; }
    virtual bool setChar(INDEX start, int len, const char* buf) { return false; }
    virtual bool setShort(INDEX start, int len, const short* buf) { return false; }
    virtual bool setInt(INDEX start, int len, const int* buf) { return false; }
    virtual bool setLong(INDEX start, int len, const long long* buf) { return false; }
    virtual bool setIndex(INDEX start, int len, const INDEX* buf) { return false; }
    virtual bool setFloat(INDEX start, int len, const float* buf) { return false; }
    virtual bool setDouble(INDEX start, int len, const double* buf) { return false; }
    virtual bool setString(INDEX start, int len, const std::string* buf) { return false; }
    virtual bool setString(INDEX start, int len, char** buf) { return false; }
    virtual bool setBinary(INDEX start, int len, int unitLength, const unsigned char* buf) { return false; }
    // Throws where the other range writes return false, so a false result is not how missing
    // decimal support shows up.
    virtual bool setDecimal32(INDEX start, int len, int scale, const int* buf) { decimalUnsupported("setDecimal32"); }
    virtual bool setDecimal64(INDEX start, int len, int scale, const long long* buf) { decimalUnsupported("setDecimal64"); }
    virtual bool setDecimal128(INDEX start, int len, int scale, const __int128* buf) { decimalUnsupported("setDecimal128"); }
    // The two add overloads differ only in the increment: a plain int such as 1 converts equally
    // well to long long and double and is ambiguous, so write 1LL or 1.0.
    virtual bool add(INDEX start, INDEX len, long long inc) { return false; }
    virtual bool add(INDEX start, INDEX len, double inc) { return false; }

    // ---- shape and members ----
    virtual int compare(INDEX index, const ConstantSP& target) const { return 0; }
    virtual void setContainsNull(bool containsNull) {}
    // Falls back to the scalar isNull(), which suits a single value; a class with many elements
    // must override it to report a null among them.
    virtual bool containsNull() const { return isNull(); }
    virtual bool sizeable() const { return false; }
    virtual INDEX size() const { return 1; }
    virtual INDEX rows() const { return getForm() == DF_MATRIX ? columns() : size(); }
    virtual INDEX columns() const { return 1; }
    virtual ConstantSP getMember(const ConstantSP& key) const;
    virtual ConstantSP keys() const;
    virtual ConstantSP values() const;
    virtual ConstantSP getMember(const std::string& name) const;
    virtual long long getAllocatedMemory() const { return 0; }
    // `result` is a const reference to the pointer, so an override cannot point it at a new
    // object; whatever it reports must go into the object the caller already supplied.
    virtual bool contain(const ConstantSP& target, const ConstantSP& result) const;

protected:
    // Must never return: the value-returning defaults above end in this call with no return
    // statement, and running off their end would be undefined behaviour. The same holds for
    // decimalUnsupported.
    [[noreturn]] static void unsupported(const char* message);
    // Not static, unlike unsupported, so it can be called only on an object and has that object's
    // header at hand.
    [[noreturn]] void decimalUnsupported(const char* operation) const;

private:
    // Bit 0 is temporary, bit 4 nothing, bits 8 to 11 the form and bit 15 the shared-message flag.
    // A new flag must stay out of bits 8 to 11, which setForm overwrites.
    unsigned short flags_;
    // One byte, compared with ARRAY_TYPE_BASE to recognise array vectors; being unsigned, codes of
    // 128 and above do not turn negative in that comparison.
    unsigned char type_;
    unsigned char category_;
};

const char* getCategoryString(int category);

}  // namespace hcx
