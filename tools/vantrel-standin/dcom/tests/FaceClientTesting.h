// What the tests of the face as a client sees it share: the face served in
// process under the server name "Vantrel", a connection through the client
// API's entry point, and a session of "ann" logged in through it, with its
// root transaction.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_TESTS_FACECLIENTTESTING_H_
#define TOOLS_VANTREL_STANDIN_DCOM_TESTS_FACECLIENTTESTING_H_

#include <gtest/gtest.h>

#include <string>

#include "InProcessServer.h"
#include "KCString.h"
#include "NXApi.h"
#include "ServerTesting.h"
#include "registry/Shared.h"

namespace facetest {

class FaceClientTest : public servertest::ServerTest {
  protected:
    explicit FaceClientTest(const std::string& schema = "") : ServerTest(schema) {}

    void SetUp() override {
        CatchEvents();
        // Asked for by name: a plain host tries SQL at the well-known port
        // first, where a stand-in of another test or of the user may listen.
        server_ = NXConnectServer(u"com:", u"Vantrel");
        ASSERT_NE(server_, nullptr);
        session_ = Login();
        ASSERT_NE(session_, nullptr);
        root_ = NXGetRootTrn(session_);
        ASSERT_NE(root_, nullptr);
    }
    void TearDown() override {
        Shared::Instance().Clear({ComHandleKind::Cursor, ComHandleKind::Service,
                                  ComHandleKind::Signal, ComHandleKind::Sort,
                                  ComHandleKind::Transaction, ComHandleKind::Session});
    }

    NXSESSION_HDLS* Login() {
        const KCString logonForm = KCString(u"pw").Encrypt(nullptr, nullptr);
        return NXCreateSession(server_, u"ann", logonForm.c_str(), u"Main", nullptr, u"");
    }

    // The text that the session gives the code.
    std::u16string Text(int code) const {
        const NXChar* text = NXFormatMessage(session_, code, 0);
        return text != nullptr ? std::u16string(text) : u"(null)";
    }

    standin::dcom::InProcessServer inProcess_{face_, u"Vantrel"};
    NXSERVER_HDLS* server_ = nullptr;
    NXSESSION_HDLS* session_ = nullptr;
    NXTRNHDL_HDLS* root_ = nullptr;
};

}  // namespace facetest

#endif  // TOOLS_VANTREL_STANDIN_DCOM_TESTS_FACECLIENTTESTING_H_
