// Built-ins of catalogs and schemas, and the session's default catalog.
#include "CatalogArguments.h"
#include "CatalogRegistry.h"
#include "hcx/ContainerFactory.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Heap.h"
#include "hcx/Scalar.h"
#include "hcx/Session.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {
namespace catalog {

namespace {

// These two attachments describe one default and are set and cleared together. The name alone
// could not tell a dropped catalog from a later one of the same name.
const char* const DEFAULT_CATALOG_KEY = "catalog";
const char* const DEFAULT_CATALOG_IDENTITY_KEY = "catalogIdentity";  // of the catalog set as the default

ConstantSP nothing() { return new Void(false, false); }

// Returns a reference, so callers use the session without a null test; a missing heap or session
// ends in the exception from refuseArgument.
Session& sessionOf(const std::string& function, Heap* heap) {
    if (heap == nullptr || heap->getSession() == nullptr) refuseArgument(function, "there is no session to work in.");
    return *heap->getSession();
}

// requireText checks the type and the encoding, while an empty or already used name is refused by
// the registry.
ConstantSP createCatalogEntry(Heap*, std::vector<ConstantSP>& args) {
    createCatalog(requireText("createCatalog", args[0], "the catalog"));
    return nothing();
}

// Sessions that have this catalog as their default are not told. They notice on their next
// getCurrentCatalog, when the stored identity no longer matches.
ConstantSP dropCatalogEntry(Heap*, std::vector<ConstantSP>& args) {
    dropCatalog(requireText("dropCatalog", args[0], "the catalog"));
    return nothing();
}

// An unknown catalog is an ordinary false here, but an argument that is not a text scalar still
// throws.
ConstantSP existsCatalogEntry(Heap*, std::vector<ConstantSP>& args) {
    return new Bool(existsCatalog(requireText("existsCatalog", args[0], "the catalog")) ? 1 : 0);
}

ConstantSP setDefaultCatalogEntry(Heap* heap, std::vector<ConstantSP>& args) {
    std::string catalog = requireText("setDefaultCatalog", args[0], "the catalog");
    Session& session = sessionOf("setDefaultCatalog", heap);
    // One lookup both proves that the catalog exists and fetches its identity. Two separate calls
    // would leave a gap in which another thread could drop and recreate the catalog.
    const long long identity = catalogIdentity(catalog);
    if (identity == 0) throw RuntimeException("The catalog [" + catalog + "] does not exist.");
    session.setAttachment(DEFAULT_CATALOG_KEY, ObjectPtr<Object>(new String(catalog)));
    session.setAttachment(DEFAULT_CATALOG_IDENTITY_KEY, ObjectPtr<Object>(new Long(identity)));
    return nothing();
}

// "" until the session sets a default catalog, and again once that catalog is dropped (even when
// one of the same name is created later).
ConstantSP getCurrentCatalogEntry(Heap* heap, std::vector<ConstantSP>&) {
    Session& session = sessionOf("getCurrentCatalog", heap);
    // dynamic_cast of a null pointer yields null, so an attachment that was never set or was
    // cleared takes the same path as one of another type.
    const auto* text = dynamic_cast<const String*>(session.getAttachment(DEFAULT_CATALOG_KEY).get());
    if (text == nullptr) return new String(std::string());
    const auto* identity = dynamic_cast<const Long*>(session.getAttachment(DEFAULT_CATALOG_IDENTITY_KEY).get());
    // If "c" had identity 1 when it was set, dropping it makes the lookup give 0, and creating "c"
    // again gives a higher number. Neither equals 1, so the default counts as gone.
    if (identity != nullptr && identity->getLong() == catalogIdentity(text->getString())) return new String(text->getString());
    // Clearing both attachments spares later calls the comparison. The text pointer refers to the
    // attached object, so it must not be used after this line.
    session.setAttachment(DEFAULT_CATALOG_KEY, ObjectPtr<Object>());
    session.setAttachment(DEFAULT_CATALOG_IDENTITY_KEY, ObjectPtr<Object>());
    return new String(std::string());
}

ConstantSP getSchemaByCatalogEntry(Heap*, std::vector<ConstantSP>& args) {
    // schemasOf returns a copy taken under the registry's lock, so the loop below runs on a fixed
    // list even if schemas change meanwhile.
    std::vector<SchemaEntry> entries = schemasOf(requireText("getSchemaByCatalog", args[0], "the catalog"));
    std::vector<std::string> schemas, urls;
    for (const SchemaEntry& entry : entries) {
        schemas.push_back(entry.schema);
        urls.push_back(entry.dbUrl);
    }
    VectorSP schemaColumn(Util::createVector(DT_STRING, 0));
    VectorSP urlColumn(Util::createVector(DT_STRING, 0));
    // A catalog without schemas skips the appends and still gives a table with both columns and no
    // rows. Otherwise the two arrays have equal length, with row i of both taken from entry i.
    if (!entries.empty()) {
        schemaColumn->appendString(schemas.data(), static_cast<int>(schemas.size()));
        urlColumn->appendString(urls.data(), static_cast<int>(urls.size()));
    }
    return Util::createTable({"schema", "dbUrl"}, std::vector<ConstantSP>{schemaColumn, urlColumn});
}

// C++ does not fix the order in which these three arguments are evaluated, so with several bad
// ones it is open which is reported. The registry is not touched until they have all passed.
ConstantSP createSchemaEntry(Heap*, std::vector<ConstantSP>& args) {
    createSchema(requireText("createSchema", args[0], "the catalog"), requireText("createSchema", args[1], "the database URL"),
                 requireText("createSchema", args[2], "the schema"));
    return nothing();
}

// Takes a handle or a path text; for a handle the path comes from the handle itself. An unknown
// path is refused by the registry.
ConstantSP dropDatabaseEntry(Heap*, std::vector<ConstantSP>& args) {
    dropDatabase(requireDatabasePath("dropDatabase", args[0]));
    return nothing();
}

// Name, entry and the least and most arguments. The fixed counts are what let the entries read
// args[0] to args[2] without checking the size.
const BuiltinRegistrar registrars[] = {
    {"createCatalog", &createCatalogEntry, 1, 1, false},
    {"dropCatalog", &dropCatalogEntry, 1, 1, false},
    {"existsCatalog", &existsCatalogEntry, 1, 1, false},
    {"setDefaultCatalog", &setDefaultCatalogEntry, 1, 1, false},
    {"getCurrentCatalog", &getCurrentCatalogEntry, 0, 0, false},
    {"getSchemaByCatalog", &getSchemaByCatalogEntry, 1, 1, false},
    {"createSchema", &createSchemaEntry, 3, 3, false},
    {"dropDatabase", &dropDatabaseEntry, 1, 1, false},
};

}  // namespace
}  // namespace catalog
}  // namespace hcx
