// A connection to a transactional (OLTP) database of the engine at a path: transactions, keyed
// tables made from a Python description, and, through BaseConnection, scripts and `with` blocks
// in the engine connection's own session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "hcx/Oltp.h"
#include "session/Connections.h"

namespace pybind_halcyra {

namespace py = pybind11;

class OLTPConnection : public BaseConnection {
public:
    // options must hold "readOnly", "enableWAL", "syncOnTxnCommit", "enableCheckpoint" (bools) and
    // "checkpointThreshold", "checkpointInterval" (non-negative integers); all are read before
    // anything is opened. KeyError for a missing key.
    static std::shared_ptr<OLTPConnection> connect(const std::string& path, const py::dict& options);
    OLTPConnection(std::shared_ptr<hcx::oltp::DB> db, std::shared_ptr<hcx::oltp::Connection> connection);
    // The engine connection goes before its database, then the session.
    ~OLTPConnection() override;

    void begin_transaction();
    bool check_transaction();
    void commit();
    void rollback();
    // keywords: "types" (dict or pairs: column name -> type), "primary" (a name or a list of
    // names), "secondary" (a list or tuple of (flag, name or list of names)).
    py::object create_table(const std::string& name, const py::kwargs& keywords);
    void drop_table(const std::string& name);
    py::list list_table();
    bool exists_table(const std::string& name);
    // OperationalError "Table '<name>' does not exist." for a name not listed. The table object
    // (as the one create_table returns, and a table a script of the connection gives) reads for
    // this connection: every read of it shows the committed rows and this connection's open
    // transaction, not other connections' ones.
    py::object get_table(const std::string& name);
    // Why the database's last checkpoint failed (its commit stands; it is tried again at the next
    // commit); None when it succeeded.
    py::object checkpoint_failure();

private:
    hcx::oltp::Connection& engine();
    // The table of that name, through the engine's objByName.
    py::object lookUp(const std::string& name);

    std::shared_ptr<hcx::oltp::Connection> connection_;
    std::shared_ptr<hcx::oltp::DB> db_;
};

// A list of names from a str (one name) or a list of names; ProgrammingError `message` otherwise.
// An item of the list that is no name is refused (RuntimeError) as `item`.
std::vector<std::string> toStringVector(py::handle object, const char* message, const std::string& item);

}  // namespace pybind_halcyra
