// A store of a benchmark's schema with many generated objects of its class
// Item, for the benchmarks that serve one store on more than one road.
#ifndef BENCH_GENERATEDSTORE_H_
#define BENCH_GENERATEDSTORE_H_

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "ObjectStore.h"
#include "SchemaFile.h"

namespace benchsupport {

// Null, with the cause printed, when the schema or the store cannot be had.
inline std::shared_ptr<standin::store::ObjectStore> GeneratedStore(const char* schema,
                                                                   long objects) {
    std::istringstream text(std::string(schema) + "generate Item " + std::to_string(objects) +
                            " from 1\n");
    std::string error;
    const auto parsed = standin::store::ParseSchema(text, &error);
    auto store =
        parsed != nullptr ? standin::store::ObjectStore::Open(parsed, "", &error) : nullptr;
    if (store == nullptr) {
        std::cerr << "no store: " << error << "\n";
    }
    return store;
}

}  // namespace benchsupport

#endif  // BENCH_GENERATEDSTORE_H_
