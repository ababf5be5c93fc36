/*
 * Sets up and takes down what the server tests share: a store with a face over it, and
 * process-wide state such as the string width, the chosen middleware, the registry and the event
 * callback. The constructor puts that state in a known condition, and the destructor undoes most
 * of it, so tests depend on running one after another. Events go from the callback into one static
 * list, which each constructor empties.
 */
#include "ServerTesting.h"

#include <algorithm>

#include "FaceContext.h"
#include "FaceTesting.h"
#include "NXDispatch.h"
#include "NXMiddlewareRows.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"

namespace servertest {

namespace {

void KeepEvent(NXEvent* event, UserWord) {
    ReceivedEvent kept{event->type, event->nativeNumber, {}};
    // Only a first argument that is a string gives the text; for other events it stays empty.
    if (event->argCount > 0 && event->args[0].type == NXFT_STRING) {
        kept.text = event->args[0].value.text;
    }
    ServerTest::Received().push_back(kept);
}

}  // namespace

// The store must exist before the face that refers to it; the order of the members in the class
// ensures this.
ServerTest::ServerTest(const std::string& schema)
    : store_(facetest::StoreOf(schema.empty() ? facetest::kSchema : schema)), face_(store_) {
    APIManager_COM::Instance();
    NXUseWideStrings(1);
    // The client API's entry points reach the COM middleware.
    glbImplIndex.store(NXMW_COM);
    Shared::Instance().SetLastError(ComLastError::Connect, 0);
    Received().clear();
}

ServerTest::~ServerTest() {
    glbImplIndex.store(NXMW_SQL);
    // The callback goes before the handles are cleared, so nothing raised by the clearing reaches
    // KeepEvent.
    Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
    Shared::Instance().Clear({ComHandleKind::Server, ComHandleKind::Meta});
}

void ServerTest::CatchEvents() {
    NXRegisterEventCallback(nullptr, &KeepEvent, 0);
}

std::vector<ReceivedEvent>& ServerTest::Received() {
    static std::vector<ReceivedEvent> received;
    return received;
}

com::Ptr<IKvsSession> ServerTest::LogIn(com::Ptr<IKvsTransaction>* root) {
    auto manager = com::Ptr<IKvsDatabaseManager2>::Attach(face_.NewDatabaseManager());
    com::Ptr<IKvsDatabase> database;
    EXPECT_EQ(manager->FindDatabase(u"Main", database.Out()), S_OK);
    const KCString password = facetest::LogonForm(u"pw");
    VS_NotificationSetup setup{};
    com::Ptr<IKvsSession> session;
    EXPECT_EQ(database->Login(u"ann", password.c_str(), u"", &setup, u"here", 0, session.Out()),
              S_OK);
    // A failed EXPECT does not stop the function, so the session is tested before it is used.
    if (root != nullptr && session) {
        ComStringRetVal name;
        EXPECT_EQ(session->GetRootTransaction(root->Out(), name.Out()), S_OK);
    }
    return session;
}

int ServerTest::Calls(const std::string& operation) {
    // Counts whole journal entries, so `operation` must match an entry exactly.
    const std::vector<std::string> journal = face_.Hooks().JournalTexts();
    return static_cast<int>(std::count(journal.begin(), journal.end(), operation));
}

const YesOrNo kYesOrNoAnswers[4] = {
    {S_OK, 1}, {S_FALSE, 0}, {facetest::ServerCode(4711), 0}, {E_FAIL, 0}};

int ServerTest::LastConnectError() {
    return Shared::Instance().GetLastError(ComLastError::Connect);
}

void ClientTransactionTest::SetUp() {
    server_ = NXConnectServer_COM(u"", u"Vantrel");
    ASSERT_NE(server_, nullptr);
    // Kept in a local so that the pointer passed to the login stays valid during the call.
    const KCString logonForm = KCString(u"pw").Encrypt(nullptr, nullptr);
    session_ = NXCreateSession_COM(server_, u"ann", logonForm.c_str(), u"Main", nullptr, u"");
    ASSERT_NE(session_, nullptr);
    transaction_ = NXStartTransaction_COM(NXGetRootTrn_COM(session_), 0, u"T");
    ASSERT_NE(transaction_, nullptr);
}

void ClientTransactionTest::TearDown() {
    // Server and meta handles are left to the base's destructor. This runs while inProcess_ still
    // exists, so handles let go here can still reach the face.
    Shared::Instance().Clear({ComHandleKind::Object, ComHandleKind::Cursor, ComHandleKind::Sort,
                              ComHandleKind::Batch, ComHandleKind::Transaction,
                              ComHandleKind::Session});
}

std::vector<std::string> ClientTransactionTest::Stored(const char16_t* query) {
    standin::dcom::FaceContext reader(store_);
    const standin::dcom::StoreResult result = reader.Run(7, KCString(query));
    EXPECT_FALSE(result.Failed()) << result.error.text.AsUTF8();
    std::vector<std::string> rows;
    for (const auto& row : result.rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The separator goes before each value but the first: values a and b give "a|b".
            line += (i == 0 ? "" : "|") + row[i].AsString(nullptr).AsUTF8();
        }
        rows.push_back(line);
    }
    return rows;
}

}  // namespace servertest
