// dump / load / dumps / loads: engine constants in the engine's own binary form, written to and
// read from Python file objects or bytes. Two stream classes connect the engine's buffered
// streams to a file's write and read methods; the engine's marshal factories do the encoding.
#include <climits>
#include <cstring>
#include <exception>
#include <string>

#include <pybind11/pybind11.h>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "hcx/DataStream.h"
#include "hcx/Marshal.h"
#include "module/Registration.h"
#include "session/ContextStack.h"
#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

namespace py = pybind11;

namespace {

constexpr hcx::STREAM_TYPE PY_FILE_STREAM = static_cast<hcx::STREAM_TYPE>(999);
constexpr std::size_t PY_STREAM_BUFFER = 2048;

const char* const SERIALIZE_FAILED = "Failed to serialize pybind_halcyra Constant.";
const char* const DESERIALIZE_FAILED = "Failed to deserialize pybind_halcyra Constant.";
const char* const FLAG_FAILED = "Failed to read flag.";

// The engine stream reports failures as codes; an exception raised inside a file method is kept
// here and rethrown unchanged once the engine call has returned.
class PendingError {
public:
    void keep() { error_ = std::current_exception(); }
    void rethrowIfAny() {
        if (error_) {
            std::exception_ptr error = std::move(error_);
            error_ = nullptr;
            std::rethrow_exception(error);
        }
    }

private:
    std::exception_ptr error_;
};

class PyOutputStream : public hcx::DataOutputStream {
public:
    explicit PyOutputStream(py::object file)
        : hcx::DataOutputStream(PY_FILE_STREAM), file_(std::move(file)), buffer_(new char[PY_STREAM_BUFFER]) {}
    ~PyOutputStream() override { delete[] buffer_; }

    PendingError pending;

protected:
    hcx::IO_ERR internalFlush(std::size_t length) override {
        try {
            file_.attr("write")(py::bytes(buffer_, length));
            return hcx::OK;
        } catch (...) {
            pending.keep();
            return hcx::OTHERERR;
        }
    }
    hcx::IO_ERR internalClose() override { return hcx::OK; }
    char* createBuffer(std::size_t& capacity) override {
        capacity = PY_STREAM_BUFFER;
        return buffer_;
    }

private:
    py::object file_;
    char* buffer_;
};

class PyInputStream : public hcx::DataInputStream {
public:
    explicit PyInputStream(py::object file)
        : hcx::DataInputStream(PY_FILE_STREAM, static_cast<int>(PY_STREAM_BUFFER)), file_(std::move(file)) {}

    PendingError pending;

protected:
    // Copies at most `length` bytes: a file whose read(n) returns more than n bytes is refused,
    // never allowed to write past the destination.
    hcx::IO_ERR internalStreamRead(char* dest, std::size_t length, std::size_t& actualLength) override {
        actualLength = 0;
        try {
            py::object result = file_.attr("read")(py::int_(length));
            std::string text;
            const char* data = nullptr;
            Py_ssize_t size = 0;
            if (PyBytes_Check(result.ptr())) {
                data = PyBytes_AS_STRING(result.ptr());
                size = PyBytes_GET_SIZE(result.ptr());
            } else {
                text = result.cast<std::string>();
                data = text.data();
                size = static_cast<Py_ssize_t>(text.size());
            }
            if (static_cast<std::size_t>(size) > length) {
                throw BindDataException("The file's read(" + std::to_string(length) + ") returned " +
                                        std::to_string(size) + " bytes.");
            }
            if (size > 0) std::memcpy(dest, data, static_cast<std::size_t>(size));
            actualLength = static_cast<std::size_t>(size);
            return hcx::OK;
        } catch (...) {
            pending.keep();
            return hcx::OTHERERR;
        }
    }
    hcx::IO_ERR internalClose() override { return hcx::OK; }
    hcx::IO_ERR internalMoveToPosition(long long) override { return hcx::OK; }

private:
    py::object file_;
};

hcx::ConstantSP constantOf(const py::object& obj) {
    if (!py::isinstance<CorvaneConstant>(obj)) throw py::type_error("Parameter obj must be a Constant.");
    // An empty wrapper raises "Invalid Reference of Object." here.
    hcx::ConstantSP value = obj.cast<const CorvaneConstant&>().getConstant();
    // A table is written as its reader sees it.
    if (py::isinstance<CorvaneTable>(obj)) {
        hcx::ConstantSP copy = obj.cast<const CorvaneTable&>().readCopy();
        if (copy) return copy;
    }
    return value;
}

// Writes `value` to `out`; `pending` holds what a file's write raised.
void marshalTo(const hcx::DataOutputStreamSP& out, const hcx::ConstantSP& value, PendingError* pending) {
    hcx::ConstantMarshalFactory factory(out);
    hcx::ConstantMarshal* marshal = factory.getConstantMarshal(value->getForm());
    if (marshal == nullptr) throw BindDataException(SERIALIZE_FAILED);
    hcx::IO_ERR err = hcx::OK;
    marshal->start(value, true, err);
    if (pending != nullptr) pending->rethrowIfAny();
    if (err != hcx::OK) throw BindDataException(SERIALIZE_FAILED);
    marshal->flush();
    if (pending != nullptr) pending->rethrowIfAny();
}

// Reads one constant from `in`; `pending` holds what a file's read raised.
py::object unmarshalFrom(const hcx::DataInputStreamSP& in, PendingError* pending) {
    hcx::ConstantUnmarshalFactory factory(in, ContextStack::currentSession());
    short flag = 0;
    hcx::IO_ERR err = in->readShort(flag);
    if (pending != nullptr) pending->rethrowIfAny();
    if (err != hcx::OK) throw BindDataException(FLAG_FAILED);
    hcx::ConstantUnmarshal* unmarshal = factory.getConstantUnmarshal(flag >> 8);
    if (unmarshal == nullptr) throw BindDataException(DESERIALIZE_FAILED);
    err = hcx::OK;
    unmarshal->start(flag, true, err);
    if (pending != nullptr) pending->rethrowIfAny();
    hcx::ConstantSP value = unmarshal->getConstant();
    if (err != hcx::OK || !value) throw BindDataException(DESERIALIZE_FAILED);
    return CorvaneConstant::wrap(value);
}

py::object dump(const py::object& obj, const py::object& file) {
    hcx::ConstantSP value = constantOf(obj);
    auto* stream = new PyOutputStream(file);
    hcx::DataOutputStreamSP out(stream);
    marshalTo(out, value, &stream->pending);
    return py::none();
}

py::bytes dumps(const py::object& obj) {
    hcx::ConstantSP value = constantOf(obj);
    hcx::DataOutputStreamSP out(new hcx::DataOutputStream(PY_STREAM_BUFFER));
    marshalTo(out, value, nullptr);
    return py::bytes(out->getBuffer(), out->size());
}

py::object load(const py::object& file) {
    auto* stream = new PyInputStream(file);
    hcx::DataInputStreamSP in(stream);
    return unmarshalFrom(in, &stream->pending);
}

py::object loads(const py::bytes& data) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
    // The engine's memory stream counts in 32 bits.
    if (size > INT_MAX) throw BindDataException(DESERIALIZE_FAILED);
    hcx::DataInputStreamSP in(new hcx::DataInputStream(bytes, static_cast<int>(size), false));
    return unmarshalFrom(in, nullptr);
}

}  // namespace

void registerSerialization(py::module_& m) {
    m.def("dump", &dump, py::arg("obj"), py::arg("file"));
    m.def("load", &load, py::arg("file"));
    m.def("dumps", &dumps, py::arg("obj"));
    m.def("loads", &loads, py::arg("data"));
}

}  // namespace pybind_halcyra
