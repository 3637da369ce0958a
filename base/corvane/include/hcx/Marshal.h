// Marshalling of constants: the engine's binary form of every value, written to a DataOutputStream
// and read back from a DataInputStream.
//
// The form opens with a 16-bit flag, (form << 8) | type, little-endian, so its bytes are [type,
// form]. What follows depends on the form:
//   SCALAR      the value: fixed-width types their little-endian bytes, decimals an int32 scale
//               first, texts and BLOBs a uint32 length and the bytes, DURATION int32 count and
//               unit, VOID one flavour byte (0 nothing, 1 null, 2 default), CODE its script text,
//               FUNCTIONDEF a flavour byte (0 name, 1 definition text) and the text.
//   VECTOR/PAIR uint32 n, uint8 null flag, [int32 scale of a decimal vector], then the elements:
//               fixed-width ones their little-endian bytes; texts in runs of up to 1024, each run
//               its uint32 lengths then its bytes; SYMBOL a uint32 count of the texts the vector
//               uses (in order of first use), those texts as runs, then one int32 index into them
//               per element (INT_MIN for null); ANY each element marshalled; an array vector one
//               int32 row end per row, then its value vector marshalled.
//   MATRIX      uint32 rows, uint32 columns, uint8 label flags (1 rows, 2 columns), the labels,
//               then the column-major data as a vector.
//   SET         the keys as a vector.
//   DICTIONARY  uint8 ordered, the keys as a vector, the values as a vector.
//   TABLE       the name, uint32 column count, the column names, the columns.
// Forms 7 to 11, HANDLE, RESOURCE, Python functions and partial applications are refused. A script
// function without a name comes back from its definition text, without values it captured.
//
// Reading is safe on hostile bytes: a truncated or corrupted form is reported as an error,
// nothing is read out of bounds, and lengths are trusted only as far as the stream can supply
// them (memory grows as bytes arrive, nesting is bounded).
#pragma once

#include <string>

#include "hcx/Constant.h"
#include "hcx/DataStream.h"

namespace hcx {

typedef SmartPointer<DataOutputStream> DataOutputStreamSP;
typedef SmartPointer<DataInputStream> DataInputStreamSP;

// Writes constants of one form. start() writes the whole constant, so `blocking` changes nothing.
class ConstantMarshal {
public:
    ConstantMarshal(int form, const DataOutputStreamSP& out) : form_(form), out_(out) {}
    virtual ~ConstantMarshal() = default;

    int getForm() const { return form_; }
    // Writes the constant. False, with `ret` set to the error and the reason kept, on failure;
    // `ret` is left alone on success.
    virtual bool start(const ConstantSP& target, bool blocking, IO_ERR& ret);
    // Hands what the stream still buffers to its sink.
    IO_ERR flush();
    void reset() { message_.clear(); }
    const std::string& getErrorMessage() const { return message_; }

protected:
    int form_;
    DataOutputStreamSP out_;
    std::string message_;
};
typedef SmartPointer<ConstantMarshal> ConstantMarshalSP;

// Reads constants of one form, after the caller has read their 16-bit flag.
class ConstantUnmarshal {
public:
    ConstantUnmarshal(int form, const DataInputStreamSP& in, Session* session)
        : form_(form), in_(in), session_(session) {}
    virtual ~ConstantUnmarshal() = default;

    int getForm() const { return form_; }
    // Reads the constant the flag announces. False, with `ret` set and the reason kept, on failure.
    virtual bool start(short flag, bool blocking, IO_ERR& ret);
    // The constant read by the last successful start(); empty otherwise.
    ConstantSP getConstant() const { return obj_; }
    void reset() { obj_ = ConstantSP(); message_.clear(); }
    const std::string& getErrorMessage() const { return message_; }

protected:
    int form_;
    DataInputStreamSP in_;
    Session* session_;
    ConstantSP obj_;
    std::string message_;
};
typedef SmartPointer<ConstantUnmarshal> ConstantUnmarshalSP;

// One marshal per form 0 to 11 over one stream; forms 7 to 11 have no codec and report an error.
class ConstantMarshalFactory {
public:
    static constexpr int FORM_COUNT = 12;
    explicit ConstantMarshalFactory(const DataOutputStreamSP& out);
    // Null outside 0..11.
    ConstantMarshal* getConstantMarshal(int form) const;
    static ConstantMarshalSP getInstance(int form, const DataOutputStreamSP& out);

private:
    ConstantMarshalSP marshals_[FORM_COUNT];
};

// One unmarshal per form 0 to 11 over one stream. The session resolves functions and code.
class ConstantUnmarshalFactory {
public:
    static constexpr int FORM_COUNT = 12;
    ConstantUnmarshalFactory(const DataInputStreamSP& in, Session* session);
    // Null outside 0..11.
    ConstantUnmarshal* getConstantUnmarshal(int form) const;
    static ConstantUnmarshalSP getInstance(int form, const DataInputStreamSP& in, Session* session);

private:
    ConstantUnmarshalSP unmarshals_[FORM_COUNT];
};

namespace Util {
// The binary form of a constant; RuntimeException with the reason when it can't be marshalled.
std::string marshall(const ConstantSP& value);
// The constant of a binary form; RuntimeException when the bytes are not exactly one constant.
ConstantSP unmarshall(const std::string& bytes, Session* session = nullptr);
ConstantSP unmarshall(const char* bytes, std::size_t length, Session* session = nullptr);
}  // namespace Util

}  // namespace hcx
