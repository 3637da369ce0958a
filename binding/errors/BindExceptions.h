// The binding layer's error family. Each class reaches Python as the module's error class of the
// same role (Error, InterfaceError, DataError, ...), with its message unchanged; a note, where one
// is given, is added to the Python exception (its __notes__, shown under the message) to name what
// a fixed message cannot.
#pragma once

#include <string>
#include <utility>

#include "hcx/Exceptions.h"

namespace pybind_halcyra {

class BindBaseException {};

#define PYBIND_HALCYRA_ERROR(Name, Base)                                                   \
    class Name : public Base {                                                             \
    public:                                                                                \
        explicit Name(const std::string& message) : Base(message) {}                       \
    };

class BindWarning : public BindBaseException, public hcx::RuntimeException {
public:
    explicit BindWarning(const std::string& message) : hcx::RuntimeException(message) {}
};

class BindException : public BindBaseException, public hcx::RuntimeException {
public:
    explicit BindException(const std::string& message) : hcx::RuntimeException(message) {}
    const std::string& note() const { return note_; }
    // A note is kept as the message is, each NUL as \x00: it too crosses to Python as a C string.
    void setNote(std::string note) { note_ = hcx::Util::nulShown(std::move(note)); }
    // A further note below the first (where a refused value sits, beside what it is).
    void addNote(const std::string& note) { setNote(note_.empty() ? note : note_ + "\n" + note); }

private:
    std::string note_;
};

PYBIND_HALCYRA_ERROR(BindInterfaceException, BindException)
PYBIND_HALCYRA_ERROR(BindDatabaseException, BindException)
PYBIND_HALCYRA_ERROR(BindDataException, BindDatabaseException)
PYBIND_HALCYRA_ERROR(BindOperationalException, BindDatabaseException)
PYBIND_HALCYRA_ERROR(BindIntegrityException, BindDatabaseException)
PYBIND_HALCYRA_ERROR(BindInternalException, BindDatabaseException)
PYBIND_HALCYRA_ERROR(BindProgrammingException, BindDatabaseException)
PYBIND_HALCYRA_ERROR(BindNotSupportedException, BindDatabaseException)

#undef PYBIND_HALCYRA_ERROR

}  // namespace pybind_halcyra
