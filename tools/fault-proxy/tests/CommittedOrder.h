// What a fault sweep finds in the store after a run that commits a new
// customer with an order of three lines.
#ifndef TOOLS_FAULT_PROXY_TESTS_COMMITTEDORDER_H_
#define TOOLS_FAULT_PROXY_TESTS_COMMITTEDORDER_H_

#include <gtest/gtest.h>

#include <string>

#include "ObjectStore.h"
#include "SchemaFile.h"

namespace fault_sweep {

// A store in memory of the sample order book, its schema in *schema; null,
// with a failure, when it cannot be had.
inline std::shared_ptr<standin::store::ObjectStore> SampleStore(
    std::shared_ptr<const standin::store::Schema>* schema) {
    std::string error;
    *schema = standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", &error);
    auto store = *schema ? standin::store::ObjectStore::Open(*schema, "", &error) : nullptr;
    if (store == nullptr) {
        ADD_FAILURE() << error;
    }
    return store;
}

// The rows that `select` gives from what the store has committed.
inline std::size_t CommittedRows(standin::store::ObjectStore& store, const std::string& select) {
    const KCString text = KCString::FromUTF8(select);
    const auto program = store.Prepare(text);
    if (program == nullptr) {
        ADD_FAILURE() << "the store cannot run " << select;
        return 0;
    }
    const standin::Reply reply = store.Execute(*program, standin::Call{0, text, {}});
    EXPECT_FALSE(reply.error.IsSet()) << select << ": " << reply.error.text.AsUTF8();
    return reply.block ? reply.block->Count() : reply.rows.size();
}

// Whether the customer of code `code` is in the store with its order and
// the order's three lines (1), or nothing of them is (0); -1, with a
// failure, for anything in between.
inline int CommittedWhole(standin::store::ObjectStore& store, const std::string& code) {
    const std::size_t customers =
        CommittedRows(store, "SELECT id FROM Customer WHERE code = \"" + code + "\"");
    const std::size_t orders =
        CommittedRows(store, "SELECT id FROM Order WHERE customer.code = \"" + code + "\"");
    const std::size_t lines = CommittedRows(
        store, "SELECT id FROM OrderLine WHERE order.customer.code = \"" + code + "\"");
    if (customers == 0 && orders == 0 && lines == 0) {
        return 0;
    }
    if (customers == 1 && orders == 1 && lines == 3) {
        return 1;
    }
    ADD_FAILURE() << "half a transaction on the server: " << customers << " customers, " << orders
                  << " orders, " << lines << " lines of " << code;
    return -1;
}

}  // namespace fault_sweep

#endif  // TOOLS_FAULT_PROXY_TESTS_COMMITTEDORDER_H_
