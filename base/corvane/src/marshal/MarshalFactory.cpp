// The marshal and unmarshal factories, one codec object per form, and the in-memory round trip
// Util::marshall / Util::unmarshall.
#include <climits>

#include "MarshalCodec.h"
#include "hcx/Marshal.h"
#include "hcx/TypeNames.h"

namespace hcx {

using marshal::MarshalError;

namespace {

// Every failure becomes an error code and a kept reason: callers of start() test the code.
template <class Work>
bool runReporting(Work&& work, IO_ERR& ret, std::string& message) {
    // Cleared first so that the reason for an earlier failure does not linger after a success. ret
    // is assigned only on failure, so callers should look at the returned bool first.
    message.clear();
    try {
        work();
        return true;
    } catch (const MarshalError& e) {
        // This handler has to precede the general one, or the stream's own error code would be
        // lost and every failure would come out as OTHERERR.
        ret = e.code();
        message = e.what();
    } catch (const std::exception& e) {
        ret = OTHERERR;
        message = e.what();
    }
    return false;
}

std::string formName(int form) { return Util::getDataFormString(form); }

}  // namespace

// Writes flag and body in one call. The checks all run before the writer is created, so a wrong
// form or an empty target puts nothing on the stream; a failure inside the writer can come after
// some bytes have been written.
bool ConstantMarshal::start(const ConstantSP& target, bool, IO_ERR& ret) {
    return runReporting(
        [&] {
            // The factory makes a marshal for each form below FORM_COUNT, so one for a form past
            // DF_TABLE can exist; it refuses here, when used.
            if (form_ > DF_TABLE) throw MarshalError(INVALIDDATA, "Can't marshal a constant of form " + formName(form_) + ".");
            if (!target) throw MarshalError(INVALIDDATA, "Can't marshal an empty constant.");
            if (target->getForm() != form_)
                throw MarshalError(INVALIDDATA, "The " + formName(form_) + " marshal can't write a constant of form " +
                                                    formName(target->getForm()) + ".");
            if (!out_) throw MarshalError(WRITEONLY, "The marshal has no output stream.");
            marshal::ConstantWriter(*out_).write(target);
        },
        ret, message_);
}

IO_ERR ConstantMarshal::flush() { return out_ ? out_->flush() : OK; }

// The caller has already taken the flag off the stream, so only the body is read here. obj_ is
// emptied first, and a failed start therefore never leaves the previous constant behind.
bool ConstantUnmarshal::start(short flag, bool, IO_ERR& ret) {
    obj_ = ConstantSP();
    return runReporting(
        [&] {
            // The form is the high byte of the flag and the type the low one: 0x0304 means form 3,
            // type 4.
            const int form = marshal::formOf(flag);
            if (form_ > DF_TABLE) throw MarshalError(INVALIDDATA, "Can't unmarshal a constant of form " + formName(form_) + ".");
            if (form != form_)
                throw MarshalError(INVALIDDATA, "The " + formName(form_) + " unmarshal can't read a constant of form " +
                                                    std::to_string(form) + ".");
            if (!in_) throw MarshalError(READONLY, "The unmarshal has no input stream.");
            obj_ = marshal::ConstantReader(*in_, session_).readBody(flag);
        },
        ret, message_);
}

// The array is indexed by form, and all its marshals share the one output stream.
ConstantMarshalFactory::ConstantMarshalFactory(const DataOutputStreamSP& out) {
    for (int form = 0; form < FORM_COUNT; ++form) marshals_[form] = getInstance(form, out);
}

// Gives a pointer the factory still owns, or null for a form out of range, so callers must test it
// and not keep it beyond the factory.
ConstantMarshal* ConstantMarshalFactory::getConstantMarshal(int form) const {
    return form >= 0 && form < FORM_COUNT ? marshals_[form].get() : nullptr;
}

ConstantMarshalSP ConstantMarshalFactory::getInstance(int form, const DataOutputStreamSP& out) {
    if (form < 0 || form >= FORM_COUNT) return ConstantMarshalSP();
    return ConstantMarshalSP(new ConstantMarshal(form, out));
}

ConstantUnmarshalFactory::ConstantUnmarshalFactory(const DataInputStreamSP& in, Session* session) {
    for (int form = 0; form < FORM_COUNT; ++form) unmarshals_[form] = getInstance(form, in, session);
}

ConstantUnmarshal* ConstantUnmarshalFactory::getConstantUnmarshal(int form) const {
    return form >= 0 && form < FORM_COUNT ? unmarshals_[form].get() : nullptr;
}

ConstantUnmarshalSP ConstantUnmarshalFactory::getInstance(int form, const DataInputStreamSP& in, Session* session) {
    if (form < 0 || form >= FORM_COUNT) return ConstantUnmarshalSP();
    return ConstantUnmarshalSP(new ConstantUnmarshal(form, in, session));
}

namespace Util {

std::string marshall(const ConstantSP& value) {
    // 256 is only the starting capacity; the stream doubles it as the constant needs.
    DataOutputStream out(static_cast<std::size_t>(256));
    marshal::ConstantWriter(out).write(value);
    // The bytes are copied out because the buffer is freed together with the local stream.
    return std::string(out.getBuffer(), out.size());
}

// The bytes must hold exactly one constant, flag included. Unlike start(), this reports failures
// by throwing.
ConstantSP unmarshall(const char* bytes, std::size_t length, Session* session) {
    // The stream takes its size as an int, so a greater length has to be refused before the cast
    // below.
    if (length > static_cast<std::size_t>(INT_MAX))
        throw RuntimeException("Can't unmarshal " + std::to_string(length) + " bytes: at most 2147483647 are supported.");
    if (length == 0) throw RuntimeException("Can't unmarshal an empty byte string.");
    // Reading in place is enough here, as the stream ends with this call while the caller still
    // holds the bytes.
    DataInputStream in(bytes, static_cast<int>(length), false);
    ConstantSP value;
    try {
        value = marshal::ConstantReader(in, session).read();
    } catch (const RuntimeException&) {
        // A MarshalError is a RuntimeException too, so it passes through unchanged and keeps its
        // code.
        throw;
    } catch (const std::exception& e) {
        // Failures of the engine calls the reader makes surface in the one family callers catch.
        throw RuntimeException(std::string("Corrupted marshalled data: ") + e.what());
    }
    // Leftover bytes mean the input was not one constant: if 20 bytes come in and the constant
    // takes 16, the error reports 4.
    if (!in.isEndOfStream())
        throw RuntimeException("Corrupted marshalled data: " + std::to_string(in.remaining()) +
                               " bytes follow the constant.");
    return value;
}

ConstantSP unmarshall(const std::string& bytes, Session* session) {
    return unmarshall(bytes.data(), bytes.size(), session);
}

}  // namespace Util
}  // namespace hcx
