// A transaction's cursors and objects when memory runs out while they are
// made (FailingAllocation.h): whichever allocation fails, the new cursor or
// object is both registered and listed by its transaction, or neither, so
// that the transaction's end frees every one that is registered and no
// list keeps one whose making failed.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "FailingAllocation.h"
#include "TransactionTesting.h"
#include "cursor/APICursor_COM.h"
#include "object/APIDBObject_COM.h"
#include "registry/Shared.h"

namespace transactiontest {
namespace {

using allocationtest::FailingAllocation;

class DependentAllocationTest : public TransactionTest {
  protected:
    DependentAllocationTest() {
        root_ = NewRoot();
        com::Ptr<IKvsTransaction> serverRoot;
        login_ = LogIn(&serverRoot);
        // The catalogue is read before any allocation fails, so that each
        // allocation that fails is the object's own.
        session_->Serve(login_.Get());
        EXPECT_TRUE(session_->Catalogue().HasTable(u"Person"));
        OLECHAR name[] = u"name";
        OLECHAR* fields[] = {name};
        VS_CursorSpec request{};
        request.fieldNames = {1, fields};
        LONG rows = 0;
        EXPECT_EQ(serverRoot->OpenCursor(Tables(login_.Get())[0].Get(), &request, &rows,
                                         serverCursor_.Out()),
                  S_OK);
        // The cursor describes its fields without allocating, so that each
        // allocation that fails is the client's own (or the journal's, before
        // anything is made).
        Hooks().Script<&IKvsCursor::GetFieldInfos>(
            [](VS_FieldInfoVector*, OLECHAR**) { return S_OK; });
    }

    NXTRNHDL_HDLS* root_ = nullptr;
    com::Ptr<IKvsSession> login_;
    com::Ptr<IKvsCursor> serverCursor_;
};

TEST_F(DependentAllocationTest, ACursorOrObjectIsRegisteredAndListedOrNeither) {
    ASSERT_NE(root_, nullptr);
    ASSERT_TRUE(serverCursor_);
    struct Case {
        const char* what;
        ComHandleKind kind;
        std::function<bool()> make;  // whether it was made valid
    };
    const Case cases[] = {
        {"a cursor", ComHandleKind::Cursor,
         [&] {
             const KCSmartPtr<APICursor_COM> made(new APICursor_COM(root_, serverCursor_.Get()));
             return made->IsValid();
         }},
        {"an object", ComHandleKind::Object,
         [&] {
             return APIDBObject_COM::New(Object(root_), KCString(u"Person"))->GetHandle() !=
                    nullptr;
         }},
    };
    for (const Case& c : cases) {
        unsigned long failed = 0;
        for (unsigned long n = 1;; ++n) {
            const std::string what = std::string(c.what) + ", allocation " + std::to_string(n);
            bool came = false;
            bool made = false;
            {
                const FailingAllocation failing(n);
                try {
                    made = c.make();
                } catch (const std::bad_alloc&) {
                }
                came = failing.Came();
            }
            EXPECT_EQ(Shared::Instance().Objects(c.kind).size(), made ? 1u : 0u) << what;
            // The transaction's end frees what it lists, and nothing of the
            // kind stays registered.
            Object(root_)->KillDependents();
            EXPECT_TRUE(Shared::Instance().Objects(c.kind).empty()) << what;
            if (!came) {
                EXPECT_TRUE(made) << what;
                break;
            }
            ++failed;
        }
        EXPECT_GT(failed, 1u) << c.what;
    }
}

}  // namespace
}  // namespace transactiontest
