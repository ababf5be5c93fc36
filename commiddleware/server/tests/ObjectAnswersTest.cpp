// The calls that make or open an object over a session, answered by a
// server that says S_OK and hands out no object: the caller meets a
// failure, with the code and the error event of an object the server
// cannot give (CO_E_OBJNOTCONNECTED), never a success without its object.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ComApartments.h"
#include "FaceTesting.h"
#include "NXMiddlewareRows.h"
#include "ServerTesting.h"
#include "registry/Shared.h"

namespace servertest {
namespace {

using standin::dcom::FaceHooks;

// An out-parameter of an interface is left without an object; anything
// else the server would write stays as the caller set it.
template <class T>
void LeaveEmpty(T) {}
template <class Interface>
requires std::is_base_of_v<IUnknown, Interface>
void LeaveEmpty(Interface** object) {
    if (object != nullptr) {
        *object = nullptr;
    }
}

// The face answers `Operation` with S_OK and no object until the returned
// undoing runs.
template <auto Operation>
std::function<void()> AnswerWithoutObject(FaceHooks& hooks) {
    hooks.Script<Operation>([](auto... arguments) -> HRESULT {
        (LeaveEmpty(arguments), ...);
        return S_OK;
    });
    return [&hooks] { hooks.Clear<Operation>(); };
}

// What the caller was given: an object or not, and the code that tells
// why not, for the calls that keep one.
struct Given {
    bool object;
    std::optional<int> code;
};

struct AnswerCase {
    const char* what;
    std::function<void()> (*withhold)(FaceHooks&);
    std::function<Given()> ask;
};

class ObjectAnswersTest : public ClientTransactionTest {
  protected:
    ObjectAnswersTest()
        : ClientTransactionTest(std::string(facetest::kSchema) + facetest::kSignals) {}

    void SetUp() override {
        CatchEvents();
        ClientTransactionTest::SetUp();
    }

    NXSESSION_HDLS* Login() {
        const KCString logonForm = KCString(u"pw").Encrypt(nullptr, nullptr);
        return NXCreateSession_COM(server_, u"ann", logonForm.c_str(), u"Main", nullptr, u"");
    }
};

TEST_F(ObjectAnswersTest, ASuccessWithoutTheObjectIsAFailure) {
    const NXChar* const names[] = {u"name"};
    const AnswerCase cases[] = {
        {"a child transaction", &AnswerWithoutObject<&IKvsTransaction::StartChild>,
         [&] {
             const bool started = NXStartTransaction_COM(transaction_, 0, u"Child") != nullptr;
             return Given{started, NXGetStartTransactionError_COM(transaction_)};
         }},
        {"a delta", &AnswerWithoutObject<&IKvsTransaction::CreateDelta>,
         [&] {
             NXDELTA_HDLS* delta = nullptr;
             const int code = NXDeltaCreate_COM(transaction_, u"Seen", &delta);
             return Given{delta != nullptr, code};
         }},
        {"a service instance", &AnswerWithoutObject<&IKvsTransaction::CreateService>,
         [&] {
             NXSERVICE_HDLS* service = nullptr;
             const int code = NXCreateServiceInstance_COM(transaction_, u"Count", &service);
             return Given{service != nullptr, code};
         }},
        {"a signal instance", &AnswerWithoutObject<&IKvsSession::CreateSignalInstance>,
         [&] {
             const bool made =
                 NXInstanciateSignal_COM(session_, u"LowStock", nullptr, 0, 30, nullptr) != nullptr;
             return Given{made, NXGetLastSignalInstanciateError_COM()};
         }},
        {"a cursor", &AnswerWithoutObject<&IKvsTransaction::OpenCursor>,
         [&] {
             const bool opened =
                 NXCreateCursor_COM(transaction_, u"Person", names, 1, u"", nullptr) != nullptr;
             return Given{opened, NXGetLastCursorError_COM()};
         }},
        {"a child cursor", &AnswerWithoutObject<&IKvsTransaction::OpenChildCursor>,
         [&] {
             const bool opened = NXCreateChildCursor_COM(1, transaction_, u"members", u"Person",
                                                         names, 1, nullptr) != nullptr;
             return Given{opened, NXGetLastCursorError_COM()};
         }},
        {"a statement", &AnswerWithoutObject<&IKvsTransaction::CreateSQLStatement>,
         [&] {
             return Given{NXSQLPrepare_COM(transaction_, u"SELECT 1") != nullptr, std::nullopt};
         }},
        {"an object by its record id", &AnswerWithoutObject<&IKvsTransaction::OpenObject>,
         [&] {
             return Given{NXGetObject_COM(transaction_, 1) != nullptr, std::nullopt};
         }},
        {"a login", &AnswerWithoutObject<&IKvsDatabase4::Login4>,
         [&] {
             return Given{Login() != nullptr, NXGetLastSessionError_COM()};
         }},
        {"a login's root transaction", &AnswerWithoutObject<&IKvsSession::GetRootTransaction>,
         [&] {
             return Given{Login() != nullptr, NXGetLastSessionError_COM()};
         }},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (ComLastError kind : {ComLastError::Session, ComLastError::Cursor}) {
            Shared::Instance().SetLastError(kind, 0);
        }
        const std::function<void()> undo = c.withhold(face_.Hooks());
        Received().clear();
        const Given given = c.ask();
        undo();
        EXPECT_FALSE(given.object);
        if (given.code) {
            EXPECT_EQ(*given.code, -2);
        }
        std::vector<INT> told;
        for (const ReceivedEvent& event : Received()) {
            told.push_back(event.number);
        }
        EXPECT_EQ(told, std::vector<INT>{static_cast<INT>(CO_E_OBJNOTCONNECTED)});
    }
}

// A find that hands out nothing found nothing: that is its answer for a
// name the server does not know, with no failure to tell.
TEST_F(ObjectAnswersTest, AFindWithoutTheObjectFoundNone) {
    NXDELTA_HDLS* delta = nullptr;
    EXPECT_EQ(NXDeltaFind_COM(transaction_, u"Unknown", &delta), 0);
    EXPECT_EQ(delta, nullptr);
    EXPECT_EQ(NXFindTransaction_COM(session_, u"Unknown"), nullptr);
    EXPECT_TRUE(Received().empty());
}

}  // namespace
}  // namespace servertest
