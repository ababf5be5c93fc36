// The face's hooks on one interface, the transaction's: every call in the
// journal by interface and slot, results injected and calls delayed per
// slot, scripted answers, and interfaces withheld.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "FaceTesting.h"
#include "StandinErrors.h"

namespace facetest {
namespace {

using std::chrono::milliseconds;
using Texts = std::vector<std::string>;

class FaceHooksTest : public FaceTest {
  protected:
    FaceHooksTest() : session_(LogIn(&root_)) {}

    standin::dcom::FaceHooks& Hooks() { return face_.Hooks(); }

    // What beginning a child of the root answers; each child is named apart
    // from those begun before it.
    HRESULT BeginChild() {
        com::Ptr<IKvsTransaction> child;
        std::u16string text = u"C" + std::u16string(1, static_cast<char16_t>(u'a' + children_++));
        OLECHAR* inOut = text.data();
        const HRESULT result = root_->StartChild(&inOut, 0, child.Out());
        if (child) {
            CoTaskMemFree(inOut);
        }
        return result;
    }

    int children_ = 0;
    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsSession> session_;
};

TEST_F(FaceHooksTest, EveryCallIsJournalledByTheInterfaceThatDeclaresItAndItsSlot) {
    const Texts login = Hooks().JournalTexts();
    EXPECT_EQ(login, (Texts{"IKvsDatabaseManager.FindDatabase", "IKvsDatabase.Login",
                            "IKvsSession.GetRootTransaction"}));
    Hooks().ClearJournal();

    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    LONG id = -1;
    Make(child.Get(), u"Person", u"name", u"Cy", &id);
    VS_ErrorInfoVector errors{};
    EXPECT_EQ(child->Commit(0, &errors), S_OK);
    LONG flags = 0;
    // The commit ended the transaction.
    EXPECT_EQ(child->GetFlags(&flags), ServerCode(standin::kErrorUnknownTransaction));
    // A slot that no client calls is journalled and refused all the same.
    EXPECT_EQ(child->Unused12(), E_NOTIMPL);

    const auto journal = Hooks().Journal();
    EXPECT_EQ(Hooks().JournalTexts(),
              (Texts{"IKvsTransaction.StartChild", "IKvsTransaction.CreateObject",
                     "IKvsObject.GetRecordId", "IKvsTransaction.Commit", "IKvsTransaction.GetFlags",
                     "IKvsTransaction.Unused"}));
    ASSERT_EQ(journal.size(), 6u);
    EXPECT_EQ(journal[0], (standin::dcom::JournalEntry{VSInterfaceId::IKvsTransaction, 5}));
    EXPECT_EQ(journal[3], (standin::dcom::JournalEntry{VSInterfaceId::IKvsTransaction, 6}));
    EXPECT_EQ(journal[5], (standin::dcom::JournalEntry{VSInterfaceId::IKvsTransaction, 12}));
}

TEST_F(FaceHooksTest, AnInjectedResultAnswersInsteadOfTheStoreForTheCallsItIsGiven) {
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    LONG id = -1;
    Make(child.Get(), u"Person", u"name", u"Cy", &id);

    Hooks().Inject<&IKvsTransaction::Commit>(RPC_E_DISCONNECTED, 2);
    VS_ErrorInfoVector errors{};
    EXPECT_EQ(child->Commit(0, &errors), RPC_E_DISCONNECTED);
    EXPECT_EQ(child->Commit(0, &errors), RPC_E_DISCONNECTED);
    // Not committed: the store never saw the commits.
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE name = 'Cy'"), Texts{});
    // Other slots of the interface are not touched.
    com::Ptr<IKvsTransaction> other = Begin(root_.Get(), u"U");
    EXPECT_TRUE(other);

    EXPECT_EQ(child->Commit(0, &errors), S_OK);
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE name = 'Cy'"), Texts{"Cy"});
}

TEST_F(FaceHooksTest, AnInjectionForGoodLastsUntilItIsCleared) {
    Hooks().Inject<&IKvsTransaction::StartChild>(MAKE_HRESULT(1, 61, 9015));
    for (int i = 0; i < 3; ++i) {
        com::Ptr<IKvsTransaction> child;
        OLECHAR* name = const_cast<OLECHAR*>(u"T");
        EXPECT_EQ(root_->StartChild(&name, 0, child.Out()), MAKE_HRESULT(1, 61, 9015));
        EXPECT_FALSE(child);
    }
    Hooks().Clear<&IKvsTransaction::StartChild>();
    EXPECT_TRUE(Begin(root_.Get(), u"T"));
}

TEST_F(FaceHooksTest, ACallFailsByItsPlaceInTheJournalOnceOrFromThereOn) {
    const HRESULT failed = RPC_E_SERVERFAULT;
    // The results of four calls: two children begun and two flag words
    // asked.
    const auto run = [&] {
        Hooks().ClearJournal();
        std::vector<HRESULT> results{BeginChild(), BeginChild()};
        LONG flags = 0;
        for (int i = 0; i < 2; ++i) {
            results.push_back(root_->GetFlags(&flags));
        }
        return results;
    };
    Hooks().FailCall(2, failed);
    EXPECT_EQ(run(), (std::vector<HRESULT>{S_OK, failed, S_OK, S_OK}));
    Hooks().FailCall(3, RPC_E_DISCONNECTED, true);
    EXPECT_EQ(run(), (std::vector<HRESULT>{S_OK, S_OK, RPC_E_DISCONNECTED, RPC_E_DISCONNECTED}));
    Hooks().FailCall(0, failed);
    EXPECT_EQ(run(), (std::vector<HRESULT>{S_OK, S_OK, S_OK, S_OK}));
}

TEST_F(FaceHooksTest, AnUnnumberedCallMovesNoNumberAndALostServerStrikesItToo) {
    Hooks().Unnumbered<&IKvsTransaction::GetFlags>();
    LONG flags = 0;
    // Two children begun with a flag word asked before each: the second
    // child is call 2 wherever the asks fall.
    const auto run = [&] {
        Hooks().ClearJournal();
        std::vector<HRESULT> results;
        for (int i = 0; i < 2; ++i) {
            results.push_back(root_->GetFlags(&flags));
            results.push_back(BeginChild());
        }
        return results;
    };
    Hooks().FailCall(2, RPC_E_SERVERFAULT);
    EXPECT_EQ(run(), (std::vector<HRESULT>{S_OK, S_OK, S_OK, RPC_E_SERVERFAULT}));
    EXPECT_EQ(Hooks().Journal().size(), 4u);
    EXPECT_EQ(Hooks().NumberedCalls(), 2u);
    Hooks().FailCall(1, RPC_E_DISCONNECTED, true);
    const HRESULT lost = RPC_E_DISCONNECTED;
    EXPECT_EQ(run(), (std::vector<HRESULT>{S_OK, lost, lost, lost}));
    Hooks().FailCall(0, S_OK);
}

TEST_F(FaceHooksTest, ADelayHoldsItsSlotAloneAndNoOtherCall) {
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    Hooks().Delay<&IKvsTransaction::Rollback>(milliseconds(200));
    std::atomic<bool> rolledBack{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread waiting([&] {
        EXPECT_EQ(child->Rollback(), S_OK);
        rolledBack = true;
    });
    // The call is journalled as it arrives, before its wait.
    while (Hooks().Journal().back().slot != VSOperation<&IKvsTransaction::Rollback>::kSlot) {
        std::this_thread::yield();
    }
    // While the rollback waits, another slot of the same object answers.
    VS_ErrorInfoVector errors{};
    EXPECT_EQ(child->GetLastErrors(&errors), S_OK);
    EXPECT_FALSE(rolledBack);
    waiting.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
    EXPECT_TRUE(rolledBack);
    Hooks().Clear<&IKvsTransaction::Rollback>();
    // The rollback was served after its wait: the transaction is gone.
    EXPECT_NE(child->Rollback(), S_OK);
}

TEST_F(FaceHooksTest, AScriptAnswersWithTheCallsOwnArguments) {
    std::vector<LONG> kinds;
    Hooks().Script<&IKvsTransaction::Commit>([&](LONG kind, VS_ErrorInfoVector* errors) {
        kinds.push_back(kind);
        errors->count = 0;
        errors->data = nullptr;
        return MAKE_HRESULT(1, 61, 1038);
    });
    Hooks().Script<&IKvsTransaction::GetFlags>([](LONG* flags) {
        *flags = 0x40;
        return S_OK;
    });
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    VS_ErrorInfoVector errors{};
    EXPECT_EQ(child->Commit(2, &errors), MAKE_HRESULT(1, 61, 1038));
    EXPECT_EQ(child->Commit(3, &errors), MAKE_HRESULT(1, 61, 1038));
    EXPECT_EQ(kinds, (std::vector<LONG>{2, 3}));
    LONG flags = 0;
    EXPECT_EQ(child->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0x40);
    // An injection comes before the script; clearing lifts both.
    Hooks().Inject<&IKvsTransaction::GetFlags>(E_FAIL, 1);
    EXPECT_EQ(child->GetFlags(&flags), E_FAIL);
    Hooks().Clear<&IKvsTransaction::GetFlags>();
    flags = -1;
    EXPECT_EQ(child->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0);
}

// A table handed back with a request is the server's own object, read in
// the server: a call that failed there would turn a failed remote call into
// the server's "unknown name".
TEST_F(FaceHooksTest, ATableHandedBackIsReadInTheServerAndNoCallOfItsOwnIsStruck) {
    const std::vector<com::Ptr<IKvsTable>> tables = Tables(session_.Get());
    ASSERT_EQ(tables.size(), 5u);
    IKvsTable* person = tables[0].Get();
    IKvsTable* project = tables[3].Get();
    OLECHAR name[] = u"name";
    OLECHAR* names[] = {name};
    VS_CursorSpec request{};
    request.fieldNames = {1, names};
    const auto open = [&](com::Ptr<IKvsCursor>* cursor) {
        LONG rows = 0;
        return root_->OpenCursor(person, &request, &rows, cursor->Out());
    };
    struct Case {
        const char* call;
        std::function<HRESULT()> make;
    };
    com::Ptr<IKvsCursor> opened;
    ASSERT_EQ(open(&opened), S_OK);
    const Case cases[] = {
        {"IKvsTransaction.OpenCursor",
         [&] {
             com::Ptr<IKvsCursor> cursor;
             return open(&cursor);
         }},
        {"IKvsCursor.InsertRow",
         [&] {
             OLECHAR fay[] = u"Fay";
             _VS_FieldValue value{};
             value.type = VS_FT_STRING;
             value.value.strVal = fay;
             const VS_StringVector newNames{1, names};
             const VS_FieldValueVector values{1, &value};
             LONG made = -1;
             return opened->InsertRow(&newNames, &values, person, &made, nullptr, nullptr);
         }},
        {"IKvsTransaction.UnlinkAll", [&] { return root_->UnlinkAll(project, u"members"); }},
    };
    Hooks().Inject<&IKvsTable::GetClassId>(RPC_E_SERVERFAULT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Hooks().ClearJournal();
        Hooks().FailCall(2, RPC_E_SERVERFAULT, true);
        EXPECT_EQ(c.make(), S_OK);
        EXPECT_EQ(Hooks().JournalTexts(), Texts{c.call});
    }
    Hooks().FailCall(0, S_OK);
}

TEST_F(FaceHooksTest, AWithheldInterfaceIsDeniedAndItsBasesAreStillOffered) {
    Hooks().Withhold(IKvsDatabaseManager2::Iid);
    com::Ptr<IKvsDatabaseManager2> second(manager_);
    EXPECT_FALSE(second);
    com::Ptr<IKvsDatabaseManager> first(manager_);
    EXPECT_TRUE(first);
    com::Ptr<IKvsSession2> session2(session_);
    EXPECT_TRUE(session2);
    com::Ptr<IKvsTransaction> notASession(session_);
    EXPECT_FALSE(notASession);
}

}  // namespace
}  // namespace facetest
