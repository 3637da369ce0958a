// objByName(name): a table of the session's OLTP database, else a shared object of that name.
#include "Store.h"
#include "hcx/BasicTable.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Heap.h"
#include "hcx/SharedObjects.h"
#include "hcx/TableSnapshot.h"
#include "hcx/Exceptions.h"
#include "hcx/TextUtil.h"

namespace hcx {
namespace oltp {

namespace {

// What a read-only connection's scripts get for a table: it refuses changes, saying why.
class ReadOnlyTable : public BasicTable {
public:
    ReadOnlyTable(const std::vector<ConstantSP>& columns, const std::vector<std::string>& names, std::string path)
        : BasicTable(columns, names), path_(std::move(path)) {
        setReadOnly(true);
    }
    std::string readOnlyRefusal() const override {
        return "Can't change the table " + getName() + ": the database [" + path_ + "] is opened read-only.";
    }

private:
    std::string path_;
};

ConstantSP objByNameEntry(Heap* heap, std::vector<ConstantSP>& args) {
    if (args[0]->getCategory() != LITERAL || !args[0]->isScalar()) {
        throw IllegalArgumentException("objByName", "objByName: the name must be a STRING scalar.");
    }
    std::string name = args[0]->getString();
    Session* session = heap == nullptr ? nullptr : heap->getSession();
    ObjectPtr<Object> attachment = session == nullptr ? ObjectPtr<Object>() : session->getAttachment(SessionLink::KEY);
    if (const auto* link = dynamic_cast<const SessionLink*>(attachment.get())) {
        KeyedTableSP table = link->store->find(name, session->getSessionId());
        if (!table.isNull()) {
            if (!link->readOnly) return table;
            // A read-only connection sees a copy of the committed rows that refuses changes.
            ConstantSP copy = table->committedCopy(session->getSessionId());
            const Table& rows = static_cast<const Table&>(*copy);
            std::vector<ConstantSP> columns;
            std::vector<std::string> names;
            for (INDEX c = 0; c < rows.columns(); ++c) {
                columns.push_back(rows.getColumn(c));
                names.push_back(rows.getColumnName(static_cast<int>(c)));
            }
            ReadOnlyTable* view = new ReadOnlyTable(columns, names, link->path);
            view->setName(name);
            return view;
        }
    }
    // As a shared name written in the statement: one object through the statement.
    ConstantSP shared = statementSharedName(name);
    if (!shared.isNull()) return shared;
    shared = SharedObjects::find(name);
    if (!shared.isNull()) {
        keepStatementSharedName(name, shared);
        return shared;
    }
    // No object is named with a NUL; shown whole, the message does not end at it.
    throw RuntimeException("Can't find the object with name " + Util::nulShown(name) + ".");
}

const BuiltinRegistrar registrar{"objByName", &objByNameEntry, 1, 1, false};

}  // namespace
}  // namespace oltp
}  // namespace hcx
