// A session of a hand-made client (RawClient) on a stand-in serving the
// object store: texts executed directly or prepared and executed with
// parameters, and their rows as texts.
#ifndef TOOLS_VANTREL_STANDIN_STORE_TESTS_WIRESESSION_H_
#define TOOLS_VANTREL_STANDIN_STORE_TESTS_WIRESESSION_H_

#include <memory>
#include <string>
#include <vector>

#include "ObjectStore.h"
#include "RawClient.h"
#include "SQLValue.h"
#include "StandinServer.h"
#include "StandinTypes.h"

namespace storetest {

// What an execution answers, with the first `window` rows fetched.
struct Answer {
    standin::Error error;
    ULONG rowsAffected = 0;
    ULONG cursorId = 0;
    std::vector<standin::Column> columns;
    std::vector<std::string> rows;
};

// A started server that answers from `store` alone; null, with the test
// failed, when it does not start.
std::unique_ptr<standin::StandinServer> ServeStore(
    std::shared_ptr<standin::store::ObjectStore> store);

// Each row's values as texts joined by "|".
std::vector<std::string> Texts(const std::vector<std::vector<SQLValue>>& rows);

standin_test::Window Fetch(standin_test::RawClient& client, ULONG cursor,
                           const std::vector<standin::Column>& columns, ULONG first, ULONG count);

// A direct execution (code 7).
Answer Execute(standin_test::RawClient& client, ULONG session, const std::u16string& text,
               ULONG window = 100);

// The text prepared (code 6) and executed once (code 10) with `params`, in
// the order of the text's parameters; a query's rows are fetched.
Answer ExecuteWith(standin_test::RawClient& client, ULONG session, const std::u16string& text,
                   const std::vector<SQLValue>& params);

}  // namespace storetest

#endif  // TOOLS_VANTREL_STANDIN_STORE_TESTS_WIRESESSION_H_
