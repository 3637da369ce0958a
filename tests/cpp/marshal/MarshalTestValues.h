// Helpers of the marshal tests: builders of values, a structural comparison of constants, and
// streams over a sink and a source the way an outside file is attached.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/DataStream.h"
#include "hcx/Dictionary.h"
#include "hcx/Marshal.h"
#include "hcx/Matrix.h"
#include "hcx/Set.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace marshaltest {

using namespace hcx;

// ---------------------------------------------------------------- builders

template <class T>
VectorSP vectorOf(DATA_TYPE type, const std::vector<T>& values, int scale = 0) {
    // T picks the append call at compile time, while `type` decides at run time between calls that
    // share a T: int values go to appendDecimal32 for a decimal type and to appendInt otherwise.
    VectorSP v = Util::createVector(type, 0, static_cast<int>(values.size()), true, scale);
    const int n = static_cast<int>(values.size());
    bool ok;
    // Booleans come in as char, since std::vector<bool> has no data(): vectorOf<char>(DT_BOOL,
    // {1}) takes appendBool, and a one-byte T with another type takes appendChar.
    if constexpr (sizeof(T) == 1) ok = type == DT_BOOL ? v->appendBool(values.data(), n) : v->appendChar(values.data(), n);
    else if constexpr (std::is_same_v<T, short>) ok = v->appendShort(values.data(), n);
    else if constexpr (std::is_same_v<T, int>) ok = isDecimalType(type) ? v->appendDecimal32(values.data(), n, scale) : v->appendInt(values.data(), n);
    else if constexpr (std::is_same_v<T, long long>) ok = isDecimalType(type) ? v->appendDecimal64(values.data(), n, scale) : v->appendLong(values.data(), n);
    else if constexpr (std::is_same_v<T, __int128>) ok = v->appendDecimal128(values.data(), n, scale);
    else if constexpr (std::is_same_v<T, float>) ok = v->appendFloat(values.data(), n);
    else if constexpr (std::is_same_v<T, double>) ok = v->appendDouble(values.data(), n);
    else if constexpr (std::is_same_v<T, Guid>) ok = v->appendGuid(values.data(), n);
    else ok = v->appendString(values.data(), n);
    // A refused append throws, so that a test can't go on with a vector that lacks its elements.
    if (!ok) throw RuntimeException("test builder: append refused for " + std::to_string(type));
    return v;
}

inline VectorSP texts(DATA_TYPE type, const std::vector<std::string>& values,
                      const SymbolBaseSP& base = SymbolBaseSP()) {
    // `base` matters only for DT_SYMBOL; for other types it is ignored.
    VectorSP v = type == DT_SYMBOL ? Util::createSymbolVector(base, 0, static_cast<int>(values.size()))
                                   : Util::createVector(type, 0, static_cast<int>(values.size()));
    v->appendString(values.data(), static_cast<int>(values.size()));
    return v;
}

inline VectorSP anyOf(const std::vector<ConstantSP>& elements) {
    VectorSP v = Util::createVector(DT_ANY, 0, static_cast<int>(elements.size()));
    for (const ConstantSP& e : elements) v->append(e);
    return v;
}

// Rows given by their ends into `values`.
inline VectorSP arrayVector(const std::vector<int>& ends, const VectorSP& values) {
    // The ends are running totals, one for each row: ends {2, 2, 5} over five values give rows of
    // 2, 0 and 3 elements. The reader refuses encodings whose ends decrease or don't match the
    // number of values.
    VectorSP v = new FastArrayVector(vectorOf(DT_INT, ends), values, true);
    // The flag is part of the marshalled bytes and difference() compares it, so it is taken from
    // the rows as they are.
    v->setNullFlag(v->hasNull());  // an empty row is a null
    return v;
}

inline TableSP tableOf(const std::string& name, const std::vector<std::string>& names,
                       const std::vector<ConstantSP>& columns) {
    TableSP t = Util::createTable(names, columns);
    t->setName(name);
    return t;
}

// Gives the table as a ConstantSP, for places that hold constants of mixed forms.
inline ConstantSP table(const std::string& name, const std::vector<std::string>& names,
                        const std::vector<ConstantSP>& columns) {
    return tableOf(name, names, columns);
}

// ---------------------------------------------------------------- comparison

// "" when a and b hold the same value in the same form and type; else where they differ.
inline std::string difference(const ConstantSP& a, const ConstantSP& b, const std::string& at = "value") {
    // At least one side is empty here, so `a || b` means exactly one is; two empty pointers count
    // as equal.
    if (!a || !b) return a || b ? at + ": one side is empty" : "";
    // Form and type are settled first: the casts below look only at a's form and rely on b having
    // the same one.
    if (a->getForm() != b->getForm()) return at + ": form " + std::to_string(a->getForm()) + " vs " + std::to_string(b->getForm());
    if (a->getType() != b->getType()) return at + ": type " + std::to_string(a->getType()) + " vs " + std::to_string(b->getType());
    if (a->getExtraParamForType() != b->getExtraParamForType()) return at + ": scale differs";
    switch (a->getForm()) {
        case DF_SCALAR:
            if (a->isNull() != b->isNull()) return at + ": null differs";
            if (a->getString() != b->getString()) return at + ": '" + a->getString() + "' vs '" + b->getString() + "'";
            // Doubles are also compared by value, in case two different ones print as the same
            // text.
            if (a->getType() == DT_DOUBLE && a->getDouble() != b->getDouble()) return at + ": double differs";
            return "";
        case DF_VECTOR:
        case DF_PAIR: {
            if (a->size() != b->size()) return at + ": size " + std::to_string(a->size()) + " vs " + std::to_string(b->size());
            auto* va = static_cast<Vector*>(a.get());
            auto* vb = static_cast<Vector*>(b.get());
            // This compares the flags of the whole vectors; the loop below compares the nulls
            // element by element.
            if (va->containsNull() != vb->containsNull()) return at + ": null flag differs";
            for (INDEX i = 0; i < a->size(); ++i) {
                std::string where = at + "[" + std::to_string(i) + "]";
                // Elements of ANY and array vectors are constants themselves, so they are compared
                // recursively and the path grows: a mismatch in the second element of the first
                // row is reported at "value[0][1]".
                if (a->getType() == DT_ANY || a->getType() >= ARRAY_TYPE_BASE) {
                    std::string d = difference(a->get(i), b->get(i), where);
                    if (!d.empty()) return d;
                    continue;
                }
                // Nulls are checked apart from the text, so a null and a value that print alike
                // still differ.
                if (a->isNull(i) != b->isNull(i)) return where + ": null differs";
                if (a->getString(i) != b->getString(i)) return where + ": '" + a->getString(i) + "' vs '" + b->getString(i) + "'";
            }
            return "";
        }
        case DF_MATRIX: {
            if (a->rows() != b->rows() || a->columns() != b->columns()) return at + ": shape differs";
            // Each later step runs only while `d` is empty, so the first mismatch is the one
            // reported.
            std::string d = difference(a->getRowLabel(), b->getRowLabel(), at + ".rowLabel");
            if (d.empty()) d = difference(a->getColumnLabel(), b->getColumnLabel(), at + ".columnLabel");
            if (d.empty())
                d = difference(static_cast<Matrix*>(a.get())->getDataVector(), static_cast<Matrix*>(b.get())->getDataVector(),
                               at + ".data");
            return d;
        }
        // Keys are compared by position, so two sets with the same members but a different order
        // of keys() differ.
        case DF_SET: return a->size() != b->size() ? at + ": set size differs" : difference(a->keys(), b->keys(), at + ".keys");
        case DF_DICTIONARY: {
            auto* da = static_cast<Dictionary*>(a.get());
            auto* db = static_cast<Dictionary*>(b.get());
            if (da->getKeyType() != db->getKeyType()) return at + ": key type differs";
            if (da->isOrdered() != db->isOrdered()) return at + ": ordered flag differs";
            // Keys and values are compared as two parallel vectors, so the order of entries counts
            // even when the dictionaries aren't ordered.
            std::string d = difference(a->keys(), b->keys(), at + ".keys");
            return d.empty() ? difference(a->values(), b->values(), at + ".values") : d;
        }
        case DF_TABLE: {
            auto* ta = static_cast<Table*>(a.get());
            auto* tb = static_cast<Table*>(b.get());
            if (ta->getName() != tb->getName()) return at + ": name '" + ta->getName() + "' vs '" + tb->getName() + "'";
            if (ta->columns() != tb->columns()) return at + ": column count differs";
            // Row counts need no check of their own, because the comparison of each column starts
            // with its size.
            for (INDEX i = 0; i < ta->columns(); ++i) {
                if (ta->getColumnName(i) != tb->getColumnName(i)) return at + ": column name differs";
                std::string d = difference(ta->getColumn(i), tb->getColumn(i), at + "." + ta->getColumnName(i));
                if (!d.empty()) return d;
            }
            return "";
        }
        default: return at + ": unexpected form";
    }
}

// ---------------------------------------------------------------- streams

// A sink like an outside file: it lends a small buffer and keeps every piece written out.
class PieceSink : public DataOutputStream {
public:
    // `capacity` is the size of the lent buffer and so the upper limit of a piece.
    explicit PieceSink(std::size_t capacity) : DataOutputStream(static_cast<STREAM_TYPE>(999)), buffer_(capacity) {}
    // One entry for each successful flush, in order.
    std::vector<std::string> pieces;
    // Any value but OK makes each flush return it and keep nothing.
    IO_ERR failWith = OK;
    std::string all() const {
        std::string s;
        for (const std::string& p : pieces) s += p;
        return s;
    }

protected:
    // The first `length` bytes of the lent buffer are copied, so later writes into that buffer
    // leave earlier pieces unchanged.
    IO_ERR internalFlush(std::size_t length) override {
        if (failWith != OK) return failWith;
        pieces.emplace_back(buffer_.data(), length);
        return OK;
    }
    // `capacity` is an output here. The sink keeps ownership of the memory it returns.
    char* createBuffer(std::size_t& capacity) override {
        capacity = buffer_.size();
        return buffer_.data();
    }

private:
    // Sized once in the constructor and not resized, so the pointer lent by createBuffer stays
    // valid as long as the sink lives.
    std::vector<char> buffer_;
};

// A source like an outside file that hands out at most `maxPerRead` bytes per request.
class TrickleSource : public DataInputStream {
public:
    TrickleSource(std::string bytes, std::size_t maxPerRead)
        : DataInputStream(static_cast<STREAM_TYPE>(999), 2048), bytes_(std::move(bytes)), max_(maxPerRead) {}
    // The lengths asked for, recorded before they are capped.
    std::vector<std::size_t> requests;
    // The number of bytes really handed out; `overclaim` doesn't affect it.
    std::size_t position() const { return pos_; }
    // Claims one byte more than asked for (without writing it), as a faulty source would.
    bool overclaim = false;

protected:
    IO_ERR internalStreamRead(char* dest, std::size_t length, std::size_t& actual) override {
        requests.push_back(length);
        // With 10 bytes, a maximum of 3 and requests of 8, the answers are 3, 3, 3, 1 and then 0.
        // Running dry is thus reported as OK with 0 bytes, and it is up to the stream's reader to
        // turn that into an error.
        actual = std::min({length, max_, bytes_.size() - pos_});
        std::memcpy(dest, bytes_.data() + pos_, actual);
        pos_ += actual;
        // Done after pos_ has moved, so only the reported count is false: a request for 5 bytes
        // reports 6.
        if (overclaim && actual > 0) actual = length + 1;
        return OK;
    }

private:
    std::string bytes_;
    std::size_t max_;
    // Grows by no more than what is left, so `bytes_.size() - pos_` can't wrap around.
    std::size_t pos_ = 0;
};

// Writes through the factory as the module's dump does: start, then the finishing flush.
inline IO_ERR dumpTo(const DataOutputStreamSP& out, const ConstantSP& value, std::string* message = nullptr) {
    ConstantMarshalFactory factory(out);
    ConstantMarshal* m = factory.getConstantMarshal(value->getForm());
    IO_ERR err = OK;
    // The message is copied out here, while the factory that supplied `m` still exists.
    if (!m->start(value, true, err)) {
        if (message) *message = m->getErrorMessage();
        // A failed start may leave err at OK; OTHERERR replaces it so that a caller never takes
        // the failure for success.
        return err == OK ? OTHERERR : err;
    }
    // Hands on what is still buffered; a PieceSink keeps only what reaches internalFlush.
    m->flush();
    return OK;
}

// Reads as the module's load does: the flag, then the unmarshal of its form.
inline ConstantSP loadFrom(const DataInputStreamSP& in, IO_ERR& err, Session* session = nullptr,
                           std::string* message = nullptr) {
    err = OK;
    ConstantUnmarshalFactory factory(in, session);
    short flag = 0;
    // The flag is two bytes, the type in the low one and the form in the high one. An input too
    // short for it fails here, before a reader is chosen.
    err = in->readShort(flag);
    if (err != OK) return ConstantSP();
    // The bytes 04 01 read as 0x0104, and the shift leaves form 1, a vector.
    ConstantUnmarshal* u = factory.getConstantUnmarshal(flag >> 8);
    // No reader exists for this form number, which is an error in the data and not in the stream.
    if (u == nullptr) {
        err = INVALIDDATA;
        return ConstantSP();
    }
    if (!u->start(flag, true, err)) {
        if (message) *message = u->getErrorMessage();
        // As in dumpTo, a failure never leaves with err at OK. Each failing path also returns an
        // empty pointer, so callers can test either.
        if (err == OK) err = OTHERERR;
        return ConstantSP();
    }
    return u->getConstant();
}

}  // namespace marshaltest
