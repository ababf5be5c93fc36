// A session's messages: a client that holds only an error's code asks the
// session for its text, which is the text that the store gave the latest
// error of that code in the session, whichever of its objects met it.
#include <functional>
#include <string>

#include "FaceTesting.h"
#include "NativeCondition.h"
#include "StandinErrors.h"
#include "StoreFailure.h"

namespace facetest {
namespace {

class FaceMessageTest : public FaceTest {
  protected:
    FaceMessageTest() : FaceTest(std::string(kSchema) + kServices) { session_ = LogIn(&root_); }

    // The message of `code` in `session`, which both forms of the call
    // answer alike, with the code asked for or not.
    static std::u16string Message(const com::Ptr<IKvsSession>& session, LONG code) {
        VS_ErrorInfo error{};
        error.code = code;
        error.uniqueCode = const_cast<OLECHAR*>(u"");
        error.id = -1;
        ComStringRetVal first;
        EXPECT_EQ(session->FormatMessage(error, 0, first.Out()), S_OK);
        const com::Ptr<IKvsSession2> second(session);
        EXPECT_TRUE(second);
        ComStringRetVal withCode;
        if (second) {
            EXPECT_EQ(second->FormatMessage2(&error, 1, withCode.Out()), S_OK);
        }
        const std::u16string text(KCString(first.Get()).view());
        EXPECT_EQ(std::u16string(KCString(withCode.Get()).view()), text) << code;
        return text;
    }

    // The store's own words for a condition that it cannot read.
    std::u16string ConditionRefusal(const char16_t* cls, const char16_t* native) const {
        try {
            const standin::store::Schema& schema = store_->GetSchema();
            standin::store::ReadNativeCondition(KCString(native), *schema.FindClass(cls), schema);
        } catch (const standin::store::StoreFailure& failure) {
            return std::u16string(failure.error().text.view());
        }
        ADD_FAILURE() << "the store reads the condition";
        return {};
    }

    HRESULT FindTransaction(const char16_t* name) {
        com::Ptr<IKvsTransaction> found;
        return session_->FindTransaction(name, found.Out());
    }

    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsSession> session_;
};

TEST_F(FaceMessageTest, AnErrorsCodeGivesTheTextThatTheStoreGaveIt) {
    struct Case {
        const char* what;
        std::function<HRESULT()> fail;
        LONG code;
        std::u16string text;
    };
    const Case cases[] = {
        {"a transaction that the store does not have", [&] { return FindTransaction(u"Nowhere"); },
         standin::kErrorUnknownTransaction, u"No transaction named Nowhere is open"},
        {"a condition with no native form",
         [&] {
             com::Ptr<IKvsObject> object;
             ComStringRetVal cls;
             LONG id = -1;
             return root_->FindObject(u"Person", u"name = 'Bob'", object.Out(), cls.Out(), &id);
         },
         standin::kErrorUntranslatable, ConditionRefusal(u"Person", u"name = 'Bob'")},
        {"a service whose run fails",
         [&] {
             com::Ptr<IKvsService> service;
             EXPECT_EQ(root_->CreateService(u"Broken", service.Out()), S_OK);
             return service ? service->Start(nullptr) : E_UNEXPECTED;
         },
         4711, u"no totals"},
        // What the refusal nests is of its own code and came before it.
        {"a commit that the store refuses",
         [&] {
             com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
             LONG id = -1;
             Make(child.Get(), u"Person", nullptr, nullptr, &id);  // its required name empty
             ComRetVal<VS_ErrorInfoVector> errors;
             return child->Commit(0, errors.Out());
         },
         standin::kErrorConstraint, u"The commit of T is refused: 1 errors."},
        // The latest error of a code words its message.
        {"a second transaction that the store does not have",
         [&] { return FindTransaction(u"Elsewhere"); }, standin::kErrorUnknownTransaction,
         u"No transaction named Elsewhere is open"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fail(), ServerCode(c.code)) << c.what;
        EXPECT_EQ(Message(session_, c.code), c.text) << c.what;
    }
    // Another session met none of them; a code that no error had has no
    // text.
    com::Ptr<IKvsTransaction> otherRoot;
    com::Ptr<IKvsSession> other = LogIn(&otherRoot);
    EXPECT_EQ(Message(other, 4711), u"");
    EXPECT_EQ(Message(session_, 4712), u"");
}

TEST_F(FaceMessageTest, MissingRecordsOrTextPointersAreRefused) {
    const com::Ptr<IKvsSession2> second(session_);
    ASSERT_TRUE(second);
    VS_ErrorInfo error{};
    error.code = 4711;
    ComStringRetVal text;
    EXPECT_EQ(second->FormatMessage2(nullptr, 0, text.Out()), E_POINTER);
    EXPECT_EQ(second->FormatMessage2(&error, 0, nullptr), E_POINTER);
    EXPECT_EQ(session_->FormatMessage(error, 0, nullptr), E_POINTER);
}

}  // namespace
}  // namespace facetest
