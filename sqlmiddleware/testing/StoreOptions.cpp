#include "testing/StoreOptions.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "ObjectStore.h"
#include "SchemaFile.h"

namespace sqlmwtest {

standin::StandinOptions StoreOptions(const char* schemaPath) {
    std::string error;
    const auto schema = standin::store::LoadSchema(schemaPath, &error);
    if (schema == nullptr) {
        throw std::runtime_error(error);
    }
    const auto store = standin::store::ObjectStore::Open(schema, "", &error);
    if (store == nullptr) {
        throw std::runtime_error(error);
    }
    standin::StandinOptions options = schema->options;
    options.store = std::make_shared<standin::store::StoreEngine>(store);
    options.scripted = false;
    return options;
}

}  // namespace sqlmwtest
