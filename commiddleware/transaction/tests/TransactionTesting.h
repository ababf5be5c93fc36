// What the transaction tests share: a face over the face tests' store, the
// COM road's entry points in wide mode, a session registered as a login
// registers it, and roots made over the face's own root transactions as the
// login makes them.
#ifndef COMMIDDLEWARE_TRANSACTION_TESTS_TRANSACTIONTESTING_H_
#define COMMIDDLEWARE_TRANSACTION_TESTS_TRANSACTIONTESTING_H_

#include <string>
#include <vector>

#include "FaceTesting.h"
#include "NXMiddlewareRows.h"
#include "session/APISession_COM.h"
#include "transaction/APITransaction_COM.h"

namespace transactiontest {

class TestSession : public APISession_COM {
  public:
    explicit TestSession(NXSESSION_HDLS* handle)
        : APISession_COM(nullptr, KCString(u"Main"), nullptr) {
        SetSessionHandle(handle);
    }
};

// A copy in task memory, as a server hands texts out.
OLECHAR* TaskCopy(const char16_t* text);

class TransactionTest : public facetest::FaceTest {
  protected:
    explicit TransactionTest(const std::string& schema = facetest::kSchema);
    ~TransactionTest() override;

    // A registered root of a new login of `session` (the fixture's first
    // session unless given), whose notifications go to `sink` when given.
    NXTRNHDL_HDLS* NewRoot(const OLECHAR* name = nullptr, const TestSession* session = nullptr,
                           IKvsNotification* sink = nullptr);
    // A registered session of its own.
    KCSmartPtr<TestSession> NewSession();

    standin::dcom::FaceHooks& Hooks() { return face_.Hooks(); }
    // The journal's entries named `text` ("IKvsTransaction.Commit").
    std::size_t Calls(const std::string& text);
    static KCSmartPtr<APITransaction_COM> Object(NXTRNHDL_HDLS* handle);

    KCSmartPtr<TestSession> session_;

  private:
    std::vector<com::Ptr<IKvsSession>> logins_;
};

}  // namespace transactiontest

#endif  // COMMIDDLEWARE_TRANSACTION_TESTS_TRANSACTIONTESTING_H_
