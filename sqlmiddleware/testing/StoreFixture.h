// What the object and link tests share: sessions, through the client API,
// on a stand-in whose object store keeps the objects of objects.schema,
// and a look at what the store holds.
#ifndef SQLMIDDLEWARE_TESTS_STOREFIXTURE_H_
#define SQLMIDDLEWARE_TESTS_STOREFIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "NXApi.h"
#include "ObjectStore.h"
#include "testing/ServerFixture.h"

namespace sqlmwtest {

// The object store of a schema file, and the server options that serve it.
class StoreHolder {
  protected:
    explicit StoreHolder(const std::string& schemaFile);

    std::shared_ptr<standin::store::ObjectStore> store_;
    standin::StandinOptions options_;
};

class StoreTest : protected StoreHolder, public ServerTest {
  protected:
    // A server of `protocolVersion` (below 13 it knows no custom messages);
    // with `scripted` the scripted engine's registrations come before the
    // store.
    explicit StoreTest(int protocolVersion = 13, bool scripted = false,
                       const std::string& schemaFile = SQLMW_TESTING_DIR "/objects.schema");

    // Opens session_ and takes its root transaction.
    void SetUp() override;

    // Another session on the same server.
    NXSESSION_HDLS* NewSession();
    // The rows of a query of the dialect over what the store has committed,
    // each row's values as texts ("NULL" for none) joined by "|".
    std::vector<std::string> Committed(const std::u16string& select);
    // The statement texts and custom message names the server received
    // since the log was last cleared.
    std::vector<std::string> Received();

    NXSESSION_HDLS* session_ = nullptr;
    NXTRNHDL_HDLS* root_ = nullptr;
};

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_STOREFIXTURE_H_
