/*
 * Turns a schema file into server options: the schema is loaded, a store is opened on it, and an
 * engine over that store goes into a copy of the schema's own options. A failure of either step
 * throws with its error text.
 */
#include "testing/StoreOptions.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "ObjectStore.h"
#include "SchemaFile.h"

namespace sqlmwtest {

standin::StandinOptions StoreOptions(const char* schemaPath,
                                     std::shared_ptr<standin::store::ObjectStore>* store) {
    std::string error;
    const auto schema = standin::store::LoadSchema(schemaPath, &error);
    if (schema == nullptr) {
        throw std::runtime_error(error);
    }
    auto opened = standin::store::ObjectStore::Open(schema, "", &error);
    if (opened == nullptr) {
        throw std::runtime_error(error);
    }
    standin::StandinOptions options = schema->options;
    options.store = std::make_shared<standin::store::StoreEngine>(opened);
    // The engine has taken its share of the store by now; moving `opened` any earlier would leave
    // the engine a null pointer.
    if (store != nullptr) {
        *store = std::move(opened);
    }
    options.scripted = false;
    return options;
}

}  // namespace sqlmwtest
