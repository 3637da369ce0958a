// objByName(name): a table of the session's OLTP database, else a shared object of that name.
#include "Store.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Heap.h"
#include "hcx/SharedObjects.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace oltp {

namespace {

ConstantSP objByNameEntry(Heap* heap, std::vector<ConstantSP>& args) {
    if (args[0]->getCategory() != LITERAL || !args[0]->isScalar()) {
        throw IllegalArgumentException("objByName", "objByName: the name must be a STRING scalar.");
    }
    std::string name = args[0]->getString();
    Session* session = heap == nullptr ? nullptr : heap->getSession();
    ObjectPtr<Object> attachment = session == nullptr ? ObjectPtr<Object>() : session->getAttachment(SessionLink::KEY);
    if (const auto* link = dynamic_cast<const SessionLink*>(attachment.get())) {
        KeyedTableSP table = link->store->find(name);
        if (!table.isNull()) {
            if (!link->readOnly) return table;
            // A read-only connection sees a copy that refuses changes.
            ConstantSP copy = table->getValue();
            static_cast<Table&>(*copy).setReadOnly(true);
            return copy;
        }
    }
    ConstantSP shared = SharedObjects::find(name);
    if (!shared.isNull()) return shared;
    throw RuntimeException("Can't find the object with name " + name + ".");
}

const BuiltinRegistrar registrar{"objByName", &objByNameEntry, 1, 1, false};

}  // namespace
}  // namespace oltp
}  // namespace hcx
