// StartStoreServer: a stand-in whose object store serves a schema, kept in
// memory, on free loopback ports, with the schema's server settings (its
// users, databases, meta) and its services declared with the server's
// service runs: what a test wants of a server that keeps what it is told.
#ifndef TOOLS_VANTREL_STANDIN_STORE_STORESERVER_H_
#define TOOLS_VANTREL_STANDIN_STORE_STORESERVER_H_

#include <memory>
#include <string>

#include "Schema.h"
#include "StandinServer.h"

namespace standin::store {

class ObjectStore;

// The started server; null, with the cause in *error, when the schema is
// null or the store or the server cannot be had.
std::unique_ptr<StandinServer> StartStoreServer(const std::shared_ptr<const Schema>& schema,
                                                std::string* error);
// The same over a store of the caller's, which other faces may serve too.
std::unique_ptr<StandinServer> StartStoreServer(const std::shared_ptr<ObjectStore>& store,
                                                std::string* error);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_STORESERVER_H_
