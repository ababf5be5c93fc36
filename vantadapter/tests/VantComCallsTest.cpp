// The server calls that one framework operation makes on the COM road,
// counted from the DCOM face's journal by interface and operation: what each
// operation costs in calls to a remote server, whatever the machine.  The
// same operations as the SQL road's round trips; a change that adds a call
// to one of them shows here.  A call among them that fails fails the
// operation with the connection's failure, never with an answer of nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ComFaceStandin.h"
#include "CountedOperations.h"
#include "DcomFace.h"
#include "NXApi.h"
#include "ObjectStore.h"
#include "VantAdapter.h"
#include "VantClass.h"
#include "VantObject.h"
#include "ZTXDelta.h"
#include "ZTXIterator.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::Describe;
using vanttest::NamesConnectionFailure;

class VantComCallsTest : public vanttest::ComFaceTest {
  protected:
    void TearDown() override {
        object_ = ZTXObject();
        ComFaceTest::TearDown();
    }

    void SetMode(const char16_t* mode) {
        connection_->SetConnectionProperty(u"BufferingMode", ZTXData(mode));
        connection_->UpdateProperties();
    }
    ZTXClass& Holder() const { return *connection_->GetClassP(u"Holder", true); }
    // The Holder `recordId`, opened by record id as the class operations
    // open it.
    ZTXObject FoundHolder(LONG recordId) const {
        NXOBJHDL_HDLS* handle = NXGetObject(connection_->GetRootTrn(), recordId);
        EXPECT_NE(handle, nullptr) << recordId;
        return (new VantObject(dynamic_cast<VantClass&>(Holder()), handle))->NewObject();
    }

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

    std::optional<ZTXTransaction> open_;
    ZTXObject object_;
};

TEST_F(VantComCallsTest, EachOperationMakesItsServerCalls) {
    using Case = CountedOperation<std::map<std::string, int>>;
    int made = 0;
    const Case cases[] = {
        {"an object found by its primary key",
         u"Batch",
         [] {},
         [&] {
             object_ = Holder().GetObject(1, {ZTXData(u"H-1")}, ZTX::SearchScope(3));
             EXPECT_TRUE(object_.IsValid()) << Describe(TakeErrors());
         },
         // The object found by its key, then its values read.
         {{"IKvsTransaction.FindObject", 1}, {"IKvsObject.GetValues", 1}}},
        {"an object saved in ByRecord mode in an open transaction",
         u"ByRecord",
         [&] {
             object_ = FoundHolder(11);
             ChangeThenBegin(object_, *connection_, open_);
         },
         [&] {
             const ZTXStatus saved = object_.Save();
             EXPECT_TRUE(saved.IsSuccess()) << Describe(saved);
         },
         // The object opened in the transaction, its values written, then
         // read again.
         {{"IKvsTransaction.OpenObject", 1},
          {"IKvsObject.SetValues", 1},
          {"IKvsObject.GetValues", 1}}},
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

// The client API answers a failed read of a record id or a class name with
// -1 or an empty name alone: a commit that needed the id, or a delta walk
// that needed the class, must still say that the connection failed, and the
// commit must leave nothing in the store.
TEST_F(VantComCallsTest, AFailedReadOfAnIdOrAClassFailsTheOperationSayingTheConnectionFailed) {
    ZTXCollection<ZTXProperty> properties = *adapter_->vInternalGetDeltaProperties();
    properties.Set(u"DeltaName", ZTXData(u"Watched"));
    properties.Set(u"DeltaClass", ZTXData(u"Line"));
    std::unique_ptr<ZTXDelta> delta(connection_->GetDelta(properties));
    ASSERT_NE(delta, nullptr) << Describe(TakeErrors());
    delta.reset();

    // A new holder and a line whose key refers to it: the holder is made on
    // the server before the line is sent, and its record id read.
    const auto commit = [this](const char16_t* code) {
        ZTXTransaction transaction(*connection_, u"");
        EXPECT_TRUE(transaction.Begin().IsSuccess());
        ZTXObject holder = Holder().NewObject();
        EXPECT_TRUE(holder.SetData(u"code", ZTXData(code)).IsSuccess());
        ZTXClass& lines = *connection_->GetClassP(u"Line", true);
        ZTXObject line = lines.NewObject();
        EXPECT_EQ(lines.GetNbForeignKey(), 1u);
        EXPECT_TRUE(line.SetForeignKey(0, holder).IsSuccess());
        EXPECT_TRUE(line.SetData(u"position", ZTXData(1)).IsSuccess());
        EXPECT_TRUE(holder.Save().IsSuccess());
        EXPECT_TRUE(line.Save().IsSuccess());
        ZTXObjectsStatus objects;
        return transaction.Commit(objects);
    };
    const auto inStore = [this](const std::string& code) {
        return InStore("SELECT id FROM Holder WHERE code = \"" + code + "\"") +
               InStore("SELECT id FROM Line WHERE holder.code = \"" + code + "\"");
    };
    standin::dcom::FaceHooks& hooks = face_->Hooks();
    SetMode(u"Batch");

    hooks.Inject<&IKvsObject::GetRecordId>(RPC_E_SERVERFAULT, 1);
    const ZTXStatus refused = commit(u"H-LOST");
    EXPECT_TRUE(refused.IsError());
    EXPECT_TRUE(NamesConnectionFailure(refused)) << Describe(refused);
    EXPECT_EQ(inStore("H-LOST"), 0u);
    TakeErrors();

    const ZTXStatus committed = commit(u"H-KEPT");
    ASSERT_TRUE(committed.IsSuccess()) << Describe(committed);
    EXPECT_EQ(inStore("H-KEPT"), 2u);

    // The walk opens the new line by its record id and asks its class.
    delta.reset(connection_->GetDelta(properties));
    ASSERT_NE(delta, nullptr) << Describe(TakeErrors());
    ZTXIterator changes = connection_->GetClassP(u"Line", true)->vGetIterator(*delta, u"", u"", 0);
    ASSERT_TRUE(changes.IsValid()) << Describe(TakeErrors());
    hooks.Inject<&IKvsObject::GetClassName>(RPC_E_SERVERFAULT, 1);
    const ZTXStatus walked = changes.GetNext();
    EXPECT_TRUE(walked.IsError()) << Describe(walked);
    EXPECT_TRUE(NamesConnectionFailure(walked)) << Describe(walked);
    hooks.Clear<&IKvsObject::GetClassName>();
    hooks.Clear<&IKvsObject::GetRecordId>();
}

}  // namespace
