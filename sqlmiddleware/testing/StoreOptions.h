// A stand-in server whose object store alone answers: the options that make
// one keep the classes and objects of a schema file, in memory.
#ifndef SQLMIDDLEWARE_TESTS_STOREOPTIONS_H_
#define SQLMIDDLEWARE_TESTS_STOREOPTIONS_H_

#include <memory>

#include "ObjectStore.h"
#include "StandinServer.h"

namespace sqlmwtest {

// The schema's server settings with a fresh store of its objects, which
// `store` receives when it is given.  Throws std::runtime_error with the
// reason when the schema cannot be read.
standin::StandinOptions StoreOptions(const char* schemaPath,
                                     std::shared_ptr<standin::store::ObjectStore>* store = nullptr);

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_STOREOPTIONS_H_
