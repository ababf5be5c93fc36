// Framework transactions over the client API: how they start, how the
// batch of saved objects is kept, and how a commit or a rollback ends them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "ObjectStandin.h"
#include "VantBatch.h"
#include "VantTransaction.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::Describe;

// What one BEGIN TRANSACTION that the server received asked for.
struct Begun {
    KCString name;
    KCString under;
    bool noCommit = false;
    bool adjust = false;
};

class VantTransactionTest : public vanttest::ObjectTest {
  protected:
    // The transactions begun since `from` requests, in order.
    std::vector<Begun> BegunSince(std::size_t from) const {
        std::vector<Begun> begun;
        const std::vector<standin::Request> requests = standin_->Log().Requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            if (requests[i].code != 10 || requests[i].text.Find(u"BEGIN TRANSACTION") != 0) {
                continue;
            }
            Begun one;
            for (const standin::BoundParam& param : requests[i].params) {
                if (param.name == KCString(u"TrnName")) {
                    one.name = param.value.AsString(nullptr);
                } else if (param.name == KCString(u"UnderTrnName")) {
                    one.under = param.value.AsString(nullptr);
                } else if (param.name == KCString(u"NoCommitFlag")) {
                    one.noCommit = param.value.As<SQLValueI::BOOL>();
                } else if (param.name == KCString(u"AdjustIfErrors")) {
                    one.adjust = param.value.As<SQLValueI::BOOL>();
                }
            }
            begun.push_back(one);
        }
        return begun;
    }

    VantTransaction& Current() const {
        VantTransaction* current = connection_->CurrentVantTransactionP();
        if (current == nullptr) {
            ADD_FAILURE() << "no current transaction";
            throw std::runtime_error("no current transaction");
        }
        return *current;
    }

    // Saves as a save in Batch mode does: the object joins the current
    // transaction's batch and counts as saved.
    void Queue(const ZTXObject& object) const {
        ASSERT_TRUE(Current().AddObjectToBatch(Vant(object)).IsSuccess());
        Vant(object).SetSaved(true);
    }
};

TEST_F(VantTransactionTest, TheNameDecidesTheParentAndTheFlags) {
    struct Case {
        const char16_t* name;
        bool underCurrent;  // else under the root
        bool adjust;
        bool noCommit;
        const char* sentName;  // null: one the middleware makes up
    };
    const Case cases[] = {
        {u"", true, true, false, nullptr},
        {u"Orders", true, true, false, "Orders"},
        {u"FromRoot", false, true, false, nullptr},
        {u"NoAdjust", true, false, false, nullptr},
        {u"NoCommit", true, true, true, nullptr},
        // The words are read exactly as written.
        {u"nocommit", true, true, false, "nocommit"},
        {u"FROMROOT", true, true, false, "FROMROOT"},
    };
    for (const Case& c : cases) {
        const std::string what = KCString(c.name).AsUTF8();
        ZTXTransaction outer(*connection_, u"Outer");
        ASSERT_TRUE(outer.Begin().IsSuccess()) << what;
        const KCString outerName(NXGetTransactionName(Current().GetTrnHandle()));
        const std::size_t from = RequestCount();
        {
            ZTXTransaction inner(*connection_, c.name);
            ASSERT_TRUE(inner.Begin().IsSuccess()) << what << Describe(TakeErrors());
            const std::vector<Begun> begun = BegunSince(from);
            ASSERT_EQ(begun.size(), 1u) << what;
            EXPECT_EQ(begun[0].under.AsUTF8(),
                      c.underCurrent
                          ? outerName.AsUTF8()
                          : KCString(NXGetTransactionName(connection_->GetRootTrn())).AsUTF8())
                << what;
            EXPECT_EQ(begun[0].adjust, c.adjust) << what;
            EXPECT_EQ(begun[0].noCommit, c.noCommit) << what;
            if (c.sentName != nullptr) {
                EXPECT_EQ(begun[0].name.AsUTF8(), c.sentName) << what;
            } else {
                EXPECT_FALSE(begun[0].name.empty()) << what;
                EXPECT_NE(begun[0].name.AsUTF8(), what) << what;
            }
            EXPECT_EQ(connection_->GetReadTrnHandle(), Current().GetTrnHandle()) << what;
            EXPECT_TRUE(inner.Rollback().IsSuccess()) << what;
        }
        EXPECT_TRUE(outer.Rollback().IsSuccess()) << what;
    }
    EXPECT_EQ(connection_->GetReadTrnHandle(), connection_->GetRootTrn());
    EXPECT_EQ(connection_->GetCurrentTrnHandle(), nullptr);
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

TEST_F(VantTransactionTest, AStartTheServerRefusesGivesNoTransaction) {
    ZTXTransaction first(*connection_, u"Twice");
    ASSERT_TRUE(first.Begin().IsSuccess());
    // A name the server has open already.
    ZTXTransaction second(*connection_, u"Twice");
    const ZTXStatus status = second.Begin();
    EXPECT_TRUE(status.Is(3039)) << Describe(status);
    EXPECT_NE(vanttest::ContextsOf(status)[u"ErrorCode"], u"0") << Describe(status);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(Current().GetTrnHandle(), connection_->GetCurrentTrnHandle());
    EXPECT_TRUE(first.Rollback().IsSuccess());
}

TEST_F(VantTransactionTest, TheBatchQueuesObjectsByMode) {
    struct Case {
        const char16_t* mode;
        unsigned queuedAfterTwoSaves;
    };
    for (const Case& c : {Case{u"Batch", 1}, Case{u"ByRecord", 2}, Case{u"Direct", 2}}) {
        const std::string what = KCString(c.mode).AsUTF8();
        SetMode(c.mode);
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        const ZTXObject holder = Found(u"Holder", 10);
        Queue(holder);
        Queue(holder);
        EXPECT_EQ(Current().GetBatch().GetNbObject(), c.queuedAfterTwoSaves) << what;
        EXPECT_TRUE(Current().RemoveObjectFromBatch(Vant(holder)).IsSuccess()) << what;
        EXPECT_EQ(Current().GetBatch().GetNbObject(), c.queuedAfterTwoSaves - 1) << what;
        EXPECT_TRUE(transaction.Rollback().IsSuccess()) << what;
    }
}

TEST_F(VantTransactionTest, RemovingAnObjectThatIsNotQueuedFails) {
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    const ZTXObject queued = Found(u"Holder", 10);
    const ZTXObject other = Found(u"Holder", 11);
    Queue(queued);
    const ZTXStatus status = Current().RemoveObjectFromBatch(Vant(other));
    EXPECT_TRUE(status.IsError() && status.Is(3037)) << Describe(status);
    EXPECT_EQ(Current().GetBatch().GetNbObject(), 1u);
    EXPECT_TRUE(transaction.Rollback().IsSuccess());
}

TEST_F(VantTransactionTest, TheBatchFindsObjectsByClassAndKey) {
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    const ZTXObject holder = Found(u"Holder", 10);
    const ZTXObject special = Found(u"SpecialHolder", 12);
    const ZTXObject owner = Found(u"Owner", 1);
    for (const ZTXObject* object : {&holder, &special, &owner}) {
        Queue(*object);
    }
    struct Case {
        const char16_t* cls;  // null: any
        unsigned keyNo;
        std::vector<ZTXData> values;
        const ZTXObject* expected;  // null: none
    };
    const Case cases[] = {
        {nullptr, 0, {ZTXData(12)}, &special},
        {u"Holder", 0, {ZTXData(12)}, &special},
        {u"SpecialHolder", 0, {ZTXData(10)}, nullptr},
        {u"Owner", 0, {ZTXData(12)}, nullptr},
        {nullptr, 0, {ZTXData(99)}, nullptr},
        {u"Holder", 1, {ZTXData(u"H-1")}, &holder},
        {u"Holder", 1, {ZTXData(u"S-1")}, &special},
        {u"Owner", 1, {ZTXData(u"H-1")}, nullptr},
        // No values compare nothing: the first of the class.
        {u"Owner", 1, {}, &owner},
        // More values than the key has attributes match nothing.
        {u"Owner", 1, {ZTXData(u"O-1"), ZTXData(u"x")}, nullptr},
        {nullptr, 2, {ZTXData(10)}, nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const VantClass* cls = c.cls != nullptr ? &Class(c.cls) : nullptr;
        const VantObject* found = Current().GetBatch().FindObjectP(cls, c.keyNo, c.values);
        EXPECT_EQ(found, c.expected != nullptr ? &Vant(*c.expected) : nullptr) << "case " << i;
    }
    EXPECT_TRUE(transaction.Rollback().IsSuccess());
}

TEST_F(VantTransactionTest, ARollbackLeavesNothingAndReadsNoErrors) {
    SetMode(u"ByRecord");
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    ZTXObject owner = New(u"Owner");
    ASSERT_TRUE(owner.SetData(u"code", ZTXData(u"O-GONE")).IsSuccess());
    ASSERT_TRUE(Vant(owner).SaveNow().IsSuccess());
    Queue(owner);
    ASSERT_NE(Vant(owner).GetRecordID(), -1);
    const std::size_t from = RequestCount();
    const ZTXStatus status = transaction.Rollback();
    EXPECT_TRUE(status.IsSuccess()) << Describe(status);
    const std::vector<standin::Request> requests = standin_->Log().Requests();
    ASSERT_GT(requests.size(), from);
    for (std::size_t i = from; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].text.Find(u"GetTrnErrors"), KCString::npos) << i;
    }
    EXPECT_FALSE(FindElsewhere(u"Owner", {ZTXData(u"O-GONE")}).IsValid());
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

}  // namespace
