// What the server tests share: a face over a small store, the registry and
// the manager made on the test's thread, and a process-wide callback that
// keeps the error events it receives.
#ifndef COMMIDDLEWARE_SERVER_TESTS_SERVERTESTING_H_
#define COMMIDDLEWARE_SERVER_TESTS_SERVERTESTING_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ComSupport.h"
#include "DcomFace.h"
#include "InProcessServer.h"
#include "NXApi.h"
#include "ObjectStore.h"

namespace servertest {

struct ReceivedEvent {
    NXEventType type;
    INT number;
    std::u16string text;
};

// What a server may answer a yes-or-no question, and the answer a client
// gives for it: yes only for S_OK.
struct YesOrNo {
    HRESULT server;
    int answer;
};
extern const YesOrNo kYesOrNoAnswers[4];

class ServerTest : public ::testing::Test {
  public:
    // The events that the process-wide callback received during the test.
    static std::vector<ReceivedEvent>& Received();

  protected:
    // A face over a store of `schema` (the face tests' schema at first).
    explicit ServerTest(const std::string& schema = "");
    ~ServerTest() override;

    // Error events reach Received() instead of being thrown.
    void CatchEvents();

    // A session of the database, logged in through the face as "ann"; its
    // root transaction in *root when asked.
    com::Ptr<IKvsSession> LogIn(com::Ptr<IKvsTransaction>* root = nullptr);
    // How often the face was called at `operation` ("IKvsService.Start")
    // since its journal was last cleared.
    int Calls(const std::string& operation);

    static int LastConnectError();

    std::shared_ptr<standin::store::ObjectStore> store_;
    standin::dcom::DcomFace face_;
};

// A session logged in through the client API, as "ann", over the face
// registered in-process, with a transaction "T" under its root.
class ClientTransactionTest : public ServerTest {
  protected:
    explicit ClientTransactionTest(const std::string& schema = "") : ServerTest(schema) {}

    void SetUp() override;
    // Lets go of every handle the test left open.
    void TearDown() override;

    // The rows of a query answered by the store itself, not the face, each
    // row's values joined by "|".
    std::vector<std::string> Stored(const char16_t* query);

    standin::dcom::InProcessServer inProcess_{face_, u"Vantrel"};
    NXSERVER_HDLS* server_ = nullptr;
    NXSESSION_HDLS* session_ = nullptr;
    NXTRNHDL_HDLS* transaction_ = nullptr;
};

}  // namespace servertest

#endif  // COMMIDDLEWARE_SERVER_TESTS_SERVERTESTING_H_
