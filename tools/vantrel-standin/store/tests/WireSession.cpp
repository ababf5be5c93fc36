/*
 * Starts a server over an object store and runs SQL texts against it through a raw client,
 * gathering each outcome into one Answer. A request and its reply share one RequestFrame, so the
 * reply's fields must be read in exactly the order they were sent. Both ways of executing end in
 * Fetch, whose rows Texts turns into strings; a cursor id of 0 means there is nothing to fetch.
 */
#include "WireSession.h"

#include <gtest/gtest.h>

#include "SQLCLIProtocol.h"
#include "SQLWire.h"

namespace storetest {

using standin_test::RawClient;
using standin_test::ReadError;
using standin_test::RequestFrame;

std::unique_ptr<standin::StandinServer> ServeStore(
    std::shared_ptr<standin::store::ObjectStore> store) {
    standin::StandinOptions options;
    options.store = std::make_shared<standin::store::StoreEngine>(std::move(store));
    options.scripted = false;
    auto server = std::make_unique<standin::StandinServer>(options);
    std::string error;
    if (!server->Start(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return server;
}

std::vector<std::string> Texts(const std::vector<std::vector<SQLValue>>& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows) {
        std::string text;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The values Bob and 7 give "Bob|7"; a row without values gives an empty text.
            text += (i == 0 ? "" : "|") + row[i].AsString(nullptr).AsUTF8();
        }
        texts.push_back(text);
    }
    return texts;
}

standin_test::Window Fetch(RawClient& client, ULONG cursor,
                           const std::vector<standin::Column>& columns, ULONG first, ULONG count) {
    RequestFrame fetch(client, MsgFetch);
    fetch << cursor << first << count;
    EXPECT_TRUE(client.Exchange(fetch, fetch));
    return standin_test::ReadWindow(fetch, columns);
}

Answer Execute(RawClient& client, ULONG session, const std::u16string& text, ULONG window) {
    Answer answer;
    RequestFrame frame(client, MsgExecute);
    frame << session << KCString(text);
    EXPECT_TRUE(client.Exchange(frame, frame));
    answer.error = ReadError(frame);
    // Read after a failure too; the column descriptions are read only when the cursor id is not 0.
    frame >> answer.rowsAffected >> answer.cursorId;
    if (answer.cursorId != 0) {
        answer.columns = standin_test::ReadColumns(frame);
        answer.rows = Texts(Fetch(client, answer.cursorId, answer.columns, 0, window).rows);
    }
    return answer;
}

Answer ExecuteWith(RawClient& client, ULONG session, const std::u16string& text,
                   const std::vector<SQLValue>& params) {
    Answer answer;
    const auto prepared = client.Prepare(session, text);
    EXPECT_TRUE(prepared);
    if (!prepared || prepared->error.IsFailure()) {
        // Without a reply the error stays a default one, but the EXPECT above has already failed
        // the test.
        answer.error = prepared ? prepared->error : standin::Error{};
        return answer;
    }
    EXPECT_EQ(prepared->params.size(), params.size()) << KCString(text).AsUTF8();
    RequestFrame frame(client, MsgExecStmt);
    // One row of parameters; no window in the reply.
    frame << prepared->statementId << ULONG{1} << true << ULONG{0};
    for (const SQLValue& param : params) {
        StreamSQLValueWiKind(frame, param);
    }
    EXPECT_TRUE(client.Exchange(frame, frame));
    ULONG errors = 0;
    frame >> errors;
    // One error entry for the one row of parameters, hence the single ReadError below.
    EXPECT_EQ(errors, 1u);
    answer.error = ReadError(frame);
    frame >> answer.rowsAffected;
    answer.cursorId = prepared->cursorId;
    answer.columns = prepared->columns;
    // The cursor id comes from preparing and is set even when the execution failed, so the error
    // must be checked as well.
    if (answer.cursorId != 0 && !answer.error.IsFailure()) {
        answer.rows = Texts(Fetch(client, answer.cursorId, answer.columns, 0, 100).rows);
    }
    return answer;
}

}  // namespace storetest
