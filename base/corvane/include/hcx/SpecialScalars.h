// The 16-byte scalars (INT128, UUID, IPADDR and the two-double POINT), DURATION, and the system
// scalars HANDLE and RESOURCE.
//
// 16-byte values keep their raw bytes in the order of BinaryText.h (a little-endian 128-bit number);
// all-zero bytes are the null of INT128, UUID and IPADDR. A Double2 keeps x in bytes 0-7 and y in
// bytes 8-15 and is null when both are the double null.
#pragma once

#include <string>

#include "hcx/Constant.h"
#include "hcx/DurationText.h"

namespace hcx {

class Int128 : public Constant {
public:
    using Constant::isNull; using Constant::isValid; using Constant::getInt128; using Constant::getBinary;
    using Constant::setBinary; using Constant::set; using Constant::serialize; using Constant::getScript;
    using Constant::getString;

    Int128();
    explicit Int128(const unsigned char* bytes);
    explicit Int128(const Guid& guid) : Int128(guid.bytes()) {}

    static std::string toString(const unsigned char* bytes);
    // 32 hexadecimal digits, or the empty text for the null; an empty pointer when refused.
    static ConstantSP parseInt128(const char* text, int length);

    const unsigned char* bytes() const { return bytes_; }

    DATA_TYPE getRawType() const override { return DT_INT128; }
    ConstantSP getInstance() const override { return new Int128(); }
    ConstantSP getValue() const override { return new Int128(bytes_); }
    std::string getString() const override;
    std::string getScript() const override;

    bool isNull() const override;
    void setNull() override;
    Guid getInt128() const override { return Guid(bytes_); }
    const unsigned char* getBinary() const override { return bytes_; }
    void setBinary(const unsigned char* val, int unitLength) override;

    bool isNull(INDEX, int len, char* buf) const override;
    bool isValid(INDEX, int len, char* buf) const override;
    bool isNull(const INDEX*, int len, char* buf) const override { return isNull(0, len, buf); }
    bool isValid(const INDEX*, int len, char* buf) const override { return isValid(0, len, buf); }
    bool getBinary(INDEX, int len, int unitLength, unsigned char* buf) const override;
    bool getBinary(const INDEX*, int len, int unitLength, unsigned char* buf) const override;
    const unsigned char* getBinaryConst(INDEX, int len, int unitLength, unsigned char* buf) const override;

    unsigned long long hash() const override;
    bool equal(const ConstantSP& target) const override;
    // Nulls first, then the 128-bit numbers as unsigned.
    int compare(INDEX, const ConstantSP& target) const override;
    bool assign(const ConstantSP& value) override;
    void nullFill(const ConstantSP& value) override;
    bool set(INDEX, const ConstantSP& value, INDEX valueIndex) override;

    // 1 byte 0, the type code as a little-endian u16, the 16 bytes: 19 bytes.
    void serialize(const SmartPointer<ByteArrayCodeBuffer>& buffer) const override;
    int serialize(char* buf, int bufSize, INDEX, int offset, int& numElement, int& partial) const override;
    long long getAllocatedMemory() const override { return 40; }

protected:
    Int128(DATA_TYPE type, DATA_CATEGORY category, const unsigned char* bytes);
    unsigned char bytes_[16];
};

class Uuid : public Int128 {
public:
    // A new random (version 4) UUID when `random` is true, else the null UUID.
    explicit Uuid(bool random = false);
    explicit Uuid(const unsigned char* bytes);

    static std::string toString(const unsigned char* bytes);
    // 36 characters 8-4-4-4-12, or the empty text for the null; an empty pointer when refused.
    static ConstantSP parseUuid(const char* text, int length);

    DATA_TYPE getRawType() const override { return DT_INT128; }
    ConstantSP getInstance() const override { return new Uuid(false); }
    ConstantSP getValue() const override { return new Uuid(bytes_); }
    std::string getString() const override;
    using Int128::getString;
};

class IPAddr : public Int128 {
public:
    IPAddr();
    // Throws RuntimeException for text that is not an address ("" is the null address).
    IPAddr(const char* text, int length);
    explicit IPAddr(const unsigned char* bytes);

    static std::string toString(const unsigned char* bytes);
    static ConstantSP parseIPAddr(const char* text, int length);

    DATA_TYPE getRawType() const override { return DT_INT128; }
    ConstantSP getInstance() const override { return new IPAddr(); }
    ConstantSP getValue() const override { return new IPAddr(bytes_); }
    std::string getString() const override;
    using Int128::getString;
};

// Two doubles in one 16-byte value; the base of POINT. On its own it is a COMPLEX number.
class Double2 : public Int128 {
public:
    Double2();  // the null: both doubles null
    Double2(double x, double y);
    explicit Double2(const unsigned char* bytes);

    double getX() const;
    double getY() const;

    DATA_TYPE getRawType() const override { return DT_INT128; }
    ConstantSP getInstance() const override { return new Double2(); }
    ConstantSP getValue() const override { return new Double2(bytes_); }
    std::string getString() const override;
    using Int128::getString;
    bool isNull() const override;
    void setNull() override;
    using Int128::isNull;
    using Int128::setNull;
};

class Point : public Double2 {
public:
    Point() : Double2() { setType(DT_POINT); }
    Point(double x, double y) : Double2(x, y) { setType(DT_POINT); }
    explicit Point(const unsigned char* bytes) : Double2(bytes) { setType(DT_POINT); }

    // "(1.5, 2.5)"; the empty text for the null point.
    static std::string toString(const unsigned char* bytes);

    ConstantSP getInstance() const override { return new Point(); }
    ConstantSP getValue() const override { return new Point(bytes_); }
    std::string getString() const override { return toString(bytes_); }
    using Double2::getString;
    std::string getScript() const override { return getString(); }
    using Double2::getScript;
};

// A span of time: a 32-bit count of a unit ("5d", "100ms"). The count INT_MIN is the null.
class Duration : public Constant {
public:
    using Constant::getString; using Constant::getScript;

    Duration(DurationUnit unit, int count);

    // The unit named by its text (ns us ms s m H d w M y); throws RuntimeException for another text.
    static DurationUnit getDuration(const std::string& unitText);
    // The duration of a text such as "5d"; an empty pointer when refused.
    static ConstantSP parseDuration(const std::string& text);

    DurationUnit getUnit() const { return unit_; }
    int getCount() const { return count_; }

    DATA_TYPE getRawType() const override { return DT_DURATION; }
    ConstantSP getInstance() const override { return new Duration(unit_, NULL_INT); }
    ConstantSP getValue() const override { return new Duration(unit_, count_); }
    std::string getString() const override { return text::formatDuration(unit_, count_); }
    std::string getScript() const override;
    bool isNull() const override { return count_ == NULL_INT; }
    void setNull() override { count_ = NULL_INT; }
    int getInt() const override { return count_; }
    long long getLong() const override { return count_ == NULL_INT ? NULL_LONG : count_; }
    unsigned long long hash() const override;
    bool equal(const ConstantSP& target) const override;
    // Nulls first, then by unit, then by count.
    int compare(INDEX, const ConstantSP& target) const override;

private:
    DurationUnit unit_;
    int count_;
};

// An engine handle; `kind` tells what it refers to (3: a Handle of the module).
class Handle : public Constant {
public:
    explicit Handle(int kind, std::string name = std::string())
        : Constant(static_cast<unsigned short>(3), DT_HANDLE, SYSTEM), kind_(kind), name_(std::move(name)) {}
    int getKind() const { return kind_; }
    DATA_TYPE getRawType() const override { return DT_HANDLE; }
    ConstantSP getInstance() const override { return new Handle(kind_); }
    ConstantSP getValue() const override { return new Handle(kind_, name_); }
    std::string getString() const override { return name_; }
    std::string getScript() const override { return name_; }

private:
    int kind_;
    std::string name_;
};

// A named engine resource: its long value is the id, its text the name; the close procedure is kept
// with it (closing does nothing more).
class Resource : public Constant {
public:
    Resource(long long id, std::string name, ConstantSP closeProc, Heap* heap)
        : Constant(static_cast<unsigned short>(3), DT_RESOURCE, SYSTEM), id_(id), name_(std::move(name)),
          closeProc_(std::move(closeProc)), heap_(heap) {}
    const ConstantSP& getCloseProc() const { return closeProc_; }
    DATA_TYPE getRawType() const override { return DT_RESOURCE; }
    ConstantSP getInstance() const override { return new Resource(id_, name_, closeProc_, heap_); }
    ConstantSP getValue() const override { return new Resource(id_, name_, closeProc_, heap_); }
    std::string getString() const override { return name_; }
    std::string getScript() const override { return name_; }
    long long getLong() const override { return id_; }

private:
    long long id_;
    std::string name_;
    ConstantSP closeProc_;
    Heap* heap_;
};

namespace Util {
ConstantSP createResource(long long id, const std::string& name, const ConstantSP& closeProc, Heap* heap);
}  // namespace Util

}  // namespace hcx
