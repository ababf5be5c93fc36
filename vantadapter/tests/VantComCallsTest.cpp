// The server calls that one framework operation makes on the COM road,
// counted from the DCOM face's journal by interface and operation: what each
// operation costs in calls to a remote server, whatever the machine.  The
// same operations as the SQL road's round trips; a change that adds a call
// to one of them shows here.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "ComApartment.h"
#include "CountedOperations.h"
#include "DcomFace.h"
#include "ObjectStandin.h"
#include "ObjectStore.h"
#include "SchemaFile.h"
#include "VantObject.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::Describe;

class VantComCallsTest : public vanttest::AdapterTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
        AdapterTest::SetUp();
        std::istringstream in(vanttest::kValuesSchema);
        std::string error;
        const auto schema = standin::store::ParseSchema(in, &error);
        ASSERT_TRUE(schema) << error;
        store_ = standin::store::ObjectStore::Open(schema, "", &error);
        ASSERT_TRUE(store_) << error;
        face_ = std::make_unique<standin::dcom::DcomFace>(store_);
        face_->RegisterClasses();
        ZTXCollection<ZTXProperty> properties;
        properties.Set(u"Host", ZTXData(u"com:"));
        properties.Set(u"Server", ZTXData(u"Vantrel"));
        properties.Set(u"User", ZTXData(u"Admin"));
        properties.Set(u"Password", ZTXData(KCString(u"secret").Encrypt(nullptr, nullptr).str()));
        connection_ = Open(properties);
        ASSERT_NE(connection_, nullptr) << Describe(TakeErrors());
        TakeErrors();
    }
    void TearDown() override {
        object_ = ZTXObject();
        AdapterTest::TearDown();
        if (face_ != nullptr) {
            standin::dcom::DcomFace::UnregisterClasses();
        }
        face_.reset();
        store_.reset();
    }

    void SetMode(const char16_t* mode) {
        connection_->SetConnectionProperty(u"BufferingMode", ZTXData(mode));
        connection_->UpdateProperties();
    }
    ZTXClass& Holder() const { return *connection_->GetClassP(u"Holder", true); }

    // The face's calls of `operation` by interface and operation, the
    // session poller's waits for notifications aside (their number depends
    // on the clock, not on the operation).
    std::map<std::string, int> CallsOf(const std::function<void()>& operation) {
        standin::dcom::FaceHooks& hooks = face_->Hooks();
        hooks.ClearJournal();
        operation();
        std::map<std::string, int> calls;
        for (const std::string& call : hooks.JournalTexts()) {
            if (!call.starts_with("IKvsWaitForNotifications.")) {
                ++calls[call];
            }
        }
        return calls;
    }

    // The objects the store has committed that `select` finds.
    std::size_t InStore(const std::string& select) const {
        const KCString text = KCString::FromUTF8(select);
        const auto program = store_->Prepare(text);
        if (program == nullptr) {
            ADD_FAILURE() << "the store cannot run " << select;
            return 0;
        }
        const standin::Reply reply = store_->Execute(*program, standin::Call{0, text, {}});
        EXPECT_FALSE(reply.error.IsSet()) << reply.error.text.AsUTF8();
        return reply.block ? reply.block->Count() : reply.rows.size();
    }

    const ztxhost::ComApartment apartment_;
    std::shared_ptr<standin::store::ObjectStore> store_;
    std::unique_ptr<standin::dcom::DcomFace> face_;
    VantConnection* connection_ = nullptr;
    std::optional<ZTXTransaction> open_;
    ZTXObject object_;
};

TEST_F(VantComCallsTest, EachOperationMakesItsServerCalls) {
    using Case = CountedOperation<std::map<std::string, int>>;
    int made = 0;
    const Case cases[] = {
        {"a transaction that commits one new object in Batch mode",
         u"Batch",
         [] {},
         [&] {
             const ZTXStatus committed = CommitNewObject(
                 *connection_, Holder(), u"N-" + ZTXMessageArgument(++made), object_);
             EXPECT_TRUE(committed.IsSuccess()) << Describe(committed);
             EXPECT_EQ(
                 InStore("SELECT id FROM Holder WHERE code = \"N-" + std::to_string(made) + "\""),
                 1u);
         },
         // The transaction begun, the batch of one object, the new object
         // found by its key (so that it learns its record id), the commit.
         {{"IKvsTransaction.StartChild", 1},
          {"IKvsTransaction.CreateObjects", 1},
          {"IKvsTransaction.FindObject", 1},
          {"IKvsTransaction.Commit", 1}}},
    };
    ExpectCounts<std::map<std::string, int>>(
        cases, [this](const char16_t* mode) { SetMode(mode); },
        [this](const std::function<void()>& operation) { return CallsOf(operation); }, open_,
        object_);
}

}  // namespace
