// Runtime operators: share, version and setDynamicConfig.
#include "hcx/Mutex.h"
#include "hcx/OperatorImp.h"
#include "hcx/RuntimeConfig.h"
#include "hcx/RuntimeKeys.h"
#include "hcx/SharedObjects.h"
#include "hcx/StreamEngine.h"
#include "hcx/StringScalar.h"
#include "hcx/Subscriptions.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/Utf8Text.h"
#include "hcx/Version.h"
#include "hcx/Void.h"
#include "hcx/simulator/MatchEngine.h"

namespace hcx {

ConstantSP OperatorImp::share(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() < 2 || !args[0] || !args[1]) throw RuntimeException("share takes a table and a name.");
    if (!args[0]->isTable()) throw RuntimeException("share: only a table can be shared.");
    if (args[1]->getCategory() != LITERAL || !args[1]->isScalar() || args[1]->getString().empty())
        throw RuntimeException("share: the name must be a non-empty string.");
    const std::string name = args[1]->getString();
    if (const std::string nul = Util::nulInText(name, "name"); !nul.empty()) throw RuntimeException("share: the name " + nul);
    if (const std::string why = Util::notUtf8Name(name); !why.empty()) throw RuntimeException("share: the name " + why);
    auto* table = static_cast<Table*>(args[0].get());
    // An engine is found by the name it was created with (its list, getStreamEngine and the
    // scripts): renamed or listed twice, one name would lead to two engines.
    if (dynamic_cast<const MatchingEnginePlugin::MatchEngine*>(table) != nullptr) {
        throw RuntimeException("share: the matching-engine simulator " + table->getName() +
                               " can't be shared: it is registered by its own name.");
    }
    if (dynamic_cast<const AbstractStreamEngine*>(table) != nullptr) {
        throw RuntimeException("share: the stream engine " + table->getName() + " can't be shared: it is registered by its own name.");
    }
    const bool readOnly = args.size() >= 6 && args[5] && !args[5]->isNull() && args[5]->getBool() != 0;
    // A database's table keeps its own name, which its database lists and its refusals give, and
    // only its database's connections decide what may change it.
    const bool ofDatabase = dynamic_cast<CommittedRows*>(table) != nullptr;
    if (ofDatabase && readOnly) {
        throw RuntimeException("share: the table " + table->getName() +
                               " of a database can't be shared read-only: its database's connections write it.");
    }
    // Other sessions may use it on other threads from the moment it is registered: each statement
    // takes its lock (a lock left on a table whose name is taken only costs a copy per read).
    LockGuard<Mutex> guard(table->enableLock());
    // A shared table is found, published and named by one name: shared again, it would be renamed
    // and listed twice, its first name leading to a table that calls itself by the second.
    if (!ofDatabase && SharedObjects::find(table->getName()).get() == table)
        throw RuntimeException("share: the table is already shared as " + table->getName() + "; a table is shared under one name.");
    // Registered first: a taken name leaves the table unchanged.
    SharedObjects::share(name, args[0]);
    if (ofDatabase) {
        table->setShared(true);
        return args[0];
    }
    table->setName(name);
    table->setShared(true);
    // A table read-only of its own (a read-only database's view) stays so whatever the share.
    if (readOnly && !table->isReadOnly()) table->setTableFlag(Table::TBL_READ_ONLY | Table::TBL_SHARED_READ_ONLY, true);
    return args[0];
}

ConstantSP OperatorImp::version(Heap*, const ConstantSP&, const ConstantSP&) { return new String(versionText()); }

ConstantSP OperatorImp::setDynamicConfig(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() != 2 || !args[0] || !args[1]) throw RuntimeException("setDynamicConfig takes a key and a value.");
    if (!args[0]->isScalar() || args[0]->getCategory() != LITERAL || args[0]->getString().empty())
        throw RuntimeException("setDynamicConfig: the key must be a non-empty string.");
    if (!args[1]->isScalar()) throw RuntimeException("setDynamicConfig: the value must be a scalar.");
    const std::string key = args[0]->getString();
    const RuntimeKey* declared = findRuntimeKey(key);
    // A key read after the start takes its own type: a number would be read as its text.
    if (declared != nullptr && declared->readLater && args[1]->getCategory() != LITERAL)
        throw RuntimeException("setDynamicConfig: the value of " + key + " must be a STRING; given " +
                               Util::getDataTypeString(args[1]->getType()) + ".");
    const std::string value = args[1]->getString();
    checkRuntimeValue("setDynamicConfig: ", key, value);
    // A topic names the node by the alias it was made under, and is found again by the alias of the
    // moment: changed under a live subscription, it would leave that one unreachable.
    if (key == "alias" && value != RuntimeConfig::get("alias")) {
        const std::string topic = Subscriptions::anyTopic();
        if (!topic.empty())
            throw RuntimeException("setDynamicConfig: the alias can't change while subscriptions exist (" + topic +
                                   "): their topics name the node by it. Unsubscribe them first.");
    }
    RuntimeConfig::set(key, value);
    return new Void();
}

}  // namespace hcx
