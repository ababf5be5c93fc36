// What the session tests share: the face served in process under the
// server name "Vantrel", a connection to it made before each test, and the
// registry emptied of the test's sessions and transactions after it.
#ifndef COMMIDDLEWARE_SESSION_TESTS_SESSIONTESTING_H_
#define COMMIDDLEWARE_SESSION_TESTS_SESSIONTESTING_H_

#include <gtest/gtest.h>

#include <string>

#include "InProcessServer.h"
#include "KCString.h"
#include "NXMiddlewareRows.h"
#include "ServerTesting.h"
#include "registry/Shared.h"

namespace servertest {

class SessionTest : public ServerTest {
  protected:
    explicit SessionTest(const std::string& schema = "") : ServerTest(schema) {}

    void SetUp() override {
        CatchEvents();
        server_ = NXConnectServer_COM(u"", u"Vantrel");
        ASSERT_NE(server_, nullptr);
    }
    void TearDown() override {
        Shared::Instance().Clear({ComHandleKind::Transaction, ComHandleKind::Session});
    }

    // A login of "ann", her password in its logon form.
    NXSESSION_HDLS* Login(const char16_t* password = u"pw", const char16_t* database = u"Main",
                          const char16_t* scenario = u"") {
        const KCString logonForm = KCString(password).Encrypt(nullptr, nullptr);
        return NXCreateSession_COM(server_, u"ann", logonForm.c_str(), database, nullptr, scenario);
    }

    standin::dcom::InProcessServer inProcess_{face_, u"Vantrel"};
    NXSERVER_HDLS* server_ = nullptr;
};

}  // namespace servertest

#endif  // COMMIDDLEWARE_SESSION_TESTS_SESSIONTESTING_H_
