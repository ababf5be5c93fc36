/*
 * Turns a schema, or an object store already open, into a running server. The overload for a
 * schema opens a store over it and passes it to the other one, which copies the schema's options,
 * sets a store engine in them and declares the services before the server starts.
 */
#include "StoreServer.h"

#include "ObjectStore.h"
#include "StoreServices.h"

namespace standin::store {

std::unique_ptr<StandinServer> StartStoreServer(const std::shared_ptr<const Schema>& schema,
                                                std::string* error) {
    if (schema == nullptr) {
        return nullptr;
    }
    const auto store = ObjectStore::Open(schema, "", error);
    return store != nullptr ? StartStoreServer(store, error) : nullptr;
}

std::unique_ptr<StandinServer> StartStoreServer(const std::shared_ptr<ObjectStore>& store,
                                                std::string* error) {
    const Schema& schema = store->GetSchema();
    StandinOptions options = schema.options;
    options.store = std::make_shared<StoreEngine>(store);
    auto server = std::make_unique<StandinServer>(options);
    DeclareServices(schema, server->Services());
    if (!server->Start(error)) {
        return nullptr;
    }
    return server;
}

}  // namespace standin::store
