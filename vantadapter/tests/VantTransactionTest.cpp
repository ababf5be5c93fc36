// Framework transactions over the client API: how they start, how the
// batch of saved objects is kept, and how a commit or a rollback ends them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "ObjectStandin.h"
#include "RefusedCommit.h"
#include "VantBatch.h"
#include "VantTransaction.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::Describe;

// What one BEGIN TRANSACTION that the server received asked for.
struct Begun {
    // A parameter that the request doesn't bind leaves the default here, so an empty name or a
    // false flag may also mean that nothing was sent for it.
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
            // Code 10 is an execution, so the preparation of the same statement isn't counted as a
            // second start. The text has to begin with BEGIN TRANSACTION; a request that merely
            // contains the words is skipped.
            if (requests[i].code != 10 || requests[i].text.Find(u"BEGIN TRANSACTION") != 0) {
                continue;
            }
            Begun one;
            // Parameters are told apart by name, so their order in the request doesn't matter, and
            // one with another name is passed over.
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
            // ADD_FAILURE records the failure but lets the code run on, and a reference has no
            // null to return; the throw keeps the caller from using a transaction that isn't
            // there.
            ADD_FAILURE() << "no current transaction";
            throw std::runtime_error("no current transaction");
        }
        return *current;
    }

    // Saves as a save in Batch mode does: the object joins the current
    // transaction's batch and counts as saved.
    void Queue(const ZTXObject& object) const {
        // A fatal assertion returns from this helper only, not from the test that called it. On a
        // refusal the object is therefore not marked as saved, and the test goes on with the
        // failure recorded.
        ASSERT_TRUE(Current().AddObjectToBatch(Vant(object)).IsSuccess());
        Vant(object).SetSaved(true);
    }
};

// Each case starts a transaction inside an open one and checks the choice of parent, flags and
// name twice over: in the BEGIN TRANSACTION request that the server received, and in what the
// client API then says of the new transaction.
TEST_F(VantTransactionTest, TheNameDecidesTheParentAndTheFlags) {
    struct Case {
        const char16_t* name;
        bool underCurrent;  // else under the root
        bool adjust;
        bool noCommit;
        const char* sentName;  // null: one the middleware makes up
    };
    // A word that is recognised is used up as an instruction: FromRoot changes the parent,
    // NoAdjust clears one flag, NoCommit sets the other, and the name sent is then a made-up one.
    // Any other text, such as Orders or nocommit, is sent as the name and leaves the defaults:
    // under the current transaction, adjusting, committing.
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
        // Read before the inner transaction begins, because Current() gives the inner one from
        // then on.
        const KCString outerName(NXGetTransactionName(Current().GetTrnHandle()));
        // Counted after the outer start, so that the log from here on holds exactly one BEGIN
        // TRANSACTION, the inner one.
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
            // As the server keeps it.
            EXPECT_EQ((NXGetFlags(Current().GetTrnHandle()) & VantTransaction::kNoCommit) != 0,
                      c.noCommit)
                << what;
            if (c.sentName != nullptr) {
                EXPECT_EQ(begun[0].name.AsUTF8(), c.sentName) << what;
            } else {
                // A made-up name must be there and must not be the instruction word itself: for
                // FromRoot, neither an empty name nor FromRoot passes. For the empty case both
                // checks ask the same thing.
                EXPECT_FALSE(begun[0].name.empty()) << what;
                EXPECT_NE(begun[0].name.AsUTF8(), what) << what;
            }
            EXPECT_EQ(connection_->GetReadTrnHandle(), Current().GetTrnHandle()) << what;
            EXPECT_TRUE(inner.Rollback().IsSuccess()) << what;
        }
        // The outer transaction has to end in each round, since the next one begins under the same
        // name and the server refuses a name that is still open.
        EXPECT_TRUE(outer.Rollback().IsSuccess()) << what;
    }
    // With both levels ended there is no current transaction, and reads fall back to the root one.
    EXPECT_EQ(connection_->GetReadTrnHandle(), connection_->GetRootTrn());
    EXPECT_EQ(connection_->GetCurrentTrnHandle(), nullptr);
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// What a transaction's commit leaves for others to see depends on where it
// began: under the root, it is there at once and stays when the transaction
// that was current is rolled back; under the current one, it waits for
// that one's end.
TEST_F(VantTransactionTest, AFromRootCommitDoesNotWaitForTheCurrentTransaction) {
    SetMode(u"Batch");
    struct Case {
        const char16_t* name;
        bool outerCommits;
        bool seenAfterInner;
        bool seenAtEnd;
    };
    // In the first case the outer transaction is rolled back, yet the owner is seen after the
    // inner commit and at the end. With an empty name the owner is never seen if the outer one
    // rolls back, and only at the end if it commits. NoAdjust behaves as the empty name does, for
    // it doesn't change the parent.
    const Case cases[] = {
        {u"FromRoot", false, true, true}, {u"FromRoot", true, true, true},
        {u"", false, false, false},       {u"", true, false, true},
        {u"NoAdjust", true, false, true},
    };
    int code = 0;
    for (const Case& c : cases) {
        const std::string what =
            KCString(c.name).AsUTF8() + (c.outerCommits ? " committed" : " rolled back");
        // Every case has a code of its own, O-NEW-1 to O-NEW-5, because some cases leave their
        // owner in the store. A shared code would let a later case find the owner of an earlier
        // one.
        const ZTXString ownerCode = u"O-NEW-" + ZTXMessageArgument(++code);
        ZTXTransaction outer(*connection_, u"Outer");
        ASSERT_TRUE(outer.Begin().IsSuccess()) << what;
        {
            ZTXTransaction inner(*connection_, c.name);
            ASSERT_TRUE(inner.Begin().IsSuccess()) << what;
            ZTXObject owner = New(u"Owner");
            ASSERT_TRUE(owner.SetData(u"code", ZTXData(ownerCode)).IsSuccess());
            Queue(owner);
            ZTXObjectsStatus objects;
            const ZTXStatus status = inner.Commit(objects);
            ASSERT_TRUE(status.IsSuccess()) << what << Describe(status);
        }
        // This look falls between the two endings: the inner transaction is committed and the
        // outer one still open, which is the only moment that tells the two kinds of parent apart.
        EXPECT_EQ(FindElsewhere(u"Owner", {ZTXData(ownerCode)}).IsValid(), c.seenAfterInner)
            << what;
        if (c.outerCommits) {
            ZTXObjectsStatus objects;
            EXPECT_TRUE(outer.Commit(objects).IsSuccess()) << what;
        } else {
            EXPECT_TRUE(outer.Rollback().IsSuccess()) << what;
        }
        EXPECT_EQ(FindElsewhere(u"Owner", {ZTXData(ownerCode)}).IsValid(), c.seenAtEnd) << what;
    }
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// The server refuses the commit and pushes the transaction's errors first,
// each with its severity and the object it names, if any: an error lands on
// the queued object it names, any other in the returned status, which is a
// warning only when every error is one.
TEST_F(VantTransactionTest, TheErrorsOfARefusedCommitGoToTheirObjectsOrToTheStatus) {
    // One error that the scripted server pushes, and the input from which each case's expected
    // split between objects and status follows.
    struct Error {
        int severity;  // the server's: 0 error, 1 warning, 2 graver
        LONG id;       // the object named, -1 none
    };
    struct Case {
        const char* what;
        std::vector<Error> errors;
        ZTX::StatusType type;
        unsigned onStatus;            // errors in the returned status
        std::vector<LONG> onObjects;  // the objects given a status, in order
    };
    // In the mixed case, the errors for 10 and 11 go to those queued objects, while the one with
    // no object and the one for 99, which isn't queued, stay on the status: two there and two
    // entries. The type is an error because not all four are warnings. An empty list also gives an
    // error, though it holds nothing graver than a warning.
    const Case cases[] = {
        {"warnings only", {{1, 10}, {1, -1}}, ZTX::kWarning, 1, {10}},
        {"an error on an object", {{0, 11}}, ZTX::kError, 0, {11}},
        {"an error of no object", {{0, -1}}, ZTX::kError, 1, {}},
        {"an object not queued", {{1, 99}}, ZTX::kWarning, 1, {}},
        {"mixed", {{1, 10}, {0, -1}, {2, 11}, {0, 99}}, ZTX::kError, 2, {10, 11}},
        // No word from the server is no warning.
        {"no error given", {}, ZTX::kError, 0, {}},
    };
    // The script captures this pointer by reference and reads it at each commit, so one
    // registration serves all the cases. It must point to a case before any commit runs, as the
    // script doesn't test it for null.
    const Case* current = nullptr;
    // Statements are found when a session prepares them: a connection
    // opened now commits through the script.
    standin_->Engine().Register(standin::store::kCommitStatementText,
                                standin::store::RefusedCommit([&current] {
                                    std::vector<standin::store::PushedError> errors;
                                    for (const Error& error : current->errors) {
                                        errors.push_back({error.severity, error.id, u"Refused"});
                                    }
                                    return errors;
                                }));
    VantConnection& refusing = Other();
    auto& holder = dynamic_cast<VantClass&>(*refusing.GetClassP(u"Holder", true));
    for (const Case& c : cases) {
        current = &c;
        ZTXTransaction transaction(refusing, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << c.what;
        // Queue() works on connection_, whereas this commit goes through another connection, so
        // the batch is filled by hand on that connection's current transaction.
        VantTransaction& ending = *refusing.CurrentVantTransactionP();
        std::map<LONG, ZTXObject> queued;
        for (const LONG id : {10, 11}) {
            // The map keeps each object under its record id, by which the checks after the commit
            // compare the reported object with the queued one.
            queued[id] =
                (new VantObject(holder, NXGetObject(refusing.GetRootTrn(), id)))->NewObject();
            ASSERT_TRUE(ending.AddObjectToBatch(Vant(queued[id])).IsSuccess());
        }
        ZTXObjectsStatus objects;
        const ZTXStatus status = transaction.Commit(objects);
        EXPECT_EQ(status.GetSeverity(), c.type) << c.what << Describe(status);
        EXPECT_TRUE(status.Is(3040)) << c.what;
        EXPECT_EQ(vanttest::ContextsOf(status)[u"ErrorCode"],
                  ZTXMessageArgument(standin::store::kCommitRefused))
            << c.what;
        unsigned onStatus = 0;
        for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
            // Only the entries with 3035, one for each server error, are counted. The status also
            // answers to 3040, the failure of the commit as a whole, which would otherwise spoil
            // the count.
            onStatus += status.GetVal(i).code == 3035 ? 1 : 0;
        }
        EXPECT_EQ(onStatus, c.onStatus) << c.what << Describe(status);
        // Fatal, because the loop below uses the entry's index in c.onObjects, and a surplus entry
        // would read past its end.
        ASSERT_EQ(objects.GetNbEntry(), c.onObjects.size()) << c.what;
        for (unsigned i = 0; i < objects.GetNbEntry(); ++i) {
            const ZTXObjectsStatus::Entry& entry = objects.GetEntry(i);
            const LONG id = c.onObjects[i];
            EXPECT_EQ(entry.object.GetInternalP(), queued[id].GetInternalP()) << c.what << i;
            EXPECT_EQ(entry.actionType, 3) << c.what;
            EXPECT_TRUE(entry.status.Is(3035)) << c.what;
            EXPECT_EQ(vanttest::ContextsOf(entry.status)[u"ID"], ZTXMessageArgument(id)) << c.what;
            EXPECT_NE(vanttest::ContextsOf(entry.status)[u"UniqueCode"], u"") << c.what;
        }
        // A refused commit ends the transaction too, so no rollback follows and the next case
        // starts with a new one.
        EXPECT_FALSE(transaction.IsOpen()) << c.what;
    }
    // The result is dropped here, since refusals were what the test asked for; other tests require
    // that no errors remain.
    TakeErrors();
}

// A refused start must leave the wrapper closed and the transaction that was open before it still
// current and usable, which the final rollback of the first one confirms.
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

// Saving the same object twice shows the difference between the modes: Batch keeps one entry for
// an object, while ByRecord and Direct add one at each save.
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
        // A removal takes off a single entry, not all those of the object: the count goes from 1
        // to 0 in Batch mode and from 2 to 1 in the others.
        EXPECT_TRUE(Current().RemoveObjectFromBatch(Vant(holder)).IsSuccess()) << what;
        EXPECT_EQ(Current().GetBatch().GetNbObject(), c.queuedAfterTwoSaves - 1) << what;
        EXPECT_TRUE(transaction.Rollback().IsSuccess()) << what;
    }
}

// The object to remove is a valid one of the same class as the queued one, so the refusal rests on
// its absence from the batch alone, and the batch must stay as it was.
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
    // The order of queueing counts when a search gives no values, as it then returns the first
    // object of the class.
    for (const ZTXObject* object : {&holder, &special, &owner}) {
        Queue(*object);
    }
    struct Case {
        const char16_t* cls;  // null: any
        unsigned keyNo;
        std::vector<ZTXData> values;
        const ZTXObject* expected;  // null: none
    };
    // Key 0 compares the record id and key 1 the class's own key. A search by class takes in
    // derived classes but not the other way round: Holder finds the SpecialHolder with id 12,
    // while SpecialHolder doesn't find the Holder with id 10. A key number that no class here has,
    // such as 2, finds nothing.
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
        // Addresses are compared, so the batch must return the very object that was queued, not
        // another one for the same record.
        EXPECT_EQ(found, c.expected != nullptr ? &Vant(*c.expected) : nullptr) << "case " << i;
    }
    EXPECT_TRUE(transaction.Rollback().IsSuccess());
}

// The owner is really written before the rollback, so its absence afterwards is the rollback's
// work. The request log shows in addition that a rollback, unlike a refused commit, doesn't ask
// the server for the transaction's errors.
TEST_F(VantTransactionTest, ARollbackLeavesNothingAndReadsNoErrors) {
    SetMode(u"ByRecord");
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    ZTXObject owner = New(u"Owner");
    ASSERT_TRUE(owner.SetData(u"code", ZTXData(u"O-GONE")).IsSuccess());
    ASSERT_TRUE(Vant(owner).SaveNow().IsSuccess());
    Queue(owner);
    // An id of -1 marks an object without a record; any other shows that the write took place
    // inside the transaction.
    ASSERT_NE(Vant(owner).GetRecordID(), -1);
    const std::size_t from = RequestCount();
    const ZTXStatus status = transaction.Rollback();
    EXPECT_TRUE(status.IsSuccess()) << Describe(status);
    const std::vector<standin::Request> requests = standin_->Log().Requests();
    // Without a request after `from` the loop would check nothing and pass, so the rollback must
    // have sent at least one.
    ASSERT_GT(requests.size(), from);
    for (std::size_t i = from; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].text.Find(u"GetTrnErrors"), KCString::npos) << i;
    }
    EXPECT_FALSE(FindElsewhere(u"Owner", {ZTXData(u"O-GONE")}).IsValid());
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// The deletions the transaction offers the object code, against the sample
// order book: an order's lines, and the NN links between orders and tags.
class VantTransactionDeletionTest : public VantTransactionTest {
  protected:
    std::unique_ptr<standin::StandinServer> StartServer() const override {
        return vanttest::StartSampleStandin();
    }

    // The ids of the rows that `query` selects, read in the root
    // transaction.
    std::vector<LONG> Ids(const char16_t* query) const {
        std::vector<LONG> ids;
        NXCURHDL_HDLS* cursor = nullptr;
        // Two handles come back, the cursor through the pointer and the statement as the result.
        // Each is released on its own below, the cursor first, and only if it was given.
        NXSQLSTMTHDL_HDLS* statement =
            NXSQLExecuteRequest(connection_->GetRootTrn(), query, &cursor, nullptr);
        EXPECT_NE(cursor, nullptr) << KCString(query).AsUTF8();
        RecordInfo record{};
        // Without a cursor the code starts at -1, so the loop is skipped and the list stays empty.
        // Any code other than 0 ends the reading.
        for (int code = cursor != nullptr ? NXGetCurrentValues(cursor, &record) : -1; code == 0;
             code = NXGetNextRecord(cursor, &record)) {
            // Only the first column is read, and as a record id, so a query passed in must select
            // id first.
            ids.push_back(static_cast<LONG>(record.fields[0].value.recordId));
        }
        if (cursor != nullptr) {
            NXReleaseCursor(cursor);
        }
        if (statement != nullptr) {
            NXSQLReleaseStmt(statement);
        }
        return ids;
    }
    // How many requests of `code` (6 preparation, 10 execution) since
    // `from` hold `text`.
    std::size_t Sent(std::size_t from, int code, const char16_t* text) const {
        std::size_t sent = 0;
        const std::vector<standin::Request> requests = standin_->Log().Requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            // The comparison adds 1 or 0. The text may stand anywhere in the request, unlike in
            // BegunSince(), where it must come first.
            sent += requests[i].code == code && requests[i].text.Find(text) != KCString::npos;
        }
        return sent;
    }
};

TEST_F(VantTransactionDeletionTest, NNLinksOfAnObjectAreDeletedByOneStatement) {
    const std::size_t from = RequestCount();
    const std::vector<LONG> before = Ids(u"SELECT id FROM OrderTag WHERE order = 3004");
    // Exactly one link to start with makes the later comparison with `before` meaningful: two
    // empty lists would be equal as well.
    ASSERT_EQ(before.size(), 1u);
    // The second round finds the links already gone, yet the calls must still return 0: having
    // nothing to delete is no failure. It also shows what is kept between transactions and what is
    // prepared anew.
    for (int round = 0; round < 2; ++round) {
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess());
        for (const LONG order : {3009, 3019}) {
            EXPECT_EQ(Current().DeleteNNLinks(Vant(Found(u"Order", order)), u"ID"), 0) << order;
        }
        // An object of a class that no NN link refers to.
        EXPECT_EQ(Current().DeleteNNLinks(Vant(Found(u"Region", 2001)), u"id"), -2);
        // A link name that no NN link has.
        EXPECT_EQ(Current().DeleteNNLinks(Vant(Found(u"Order", 3004)), u"tags"), -2);
        ZTXObjectsStatus objects;
        ASSERT_TRUE(transaction.Commit(objects).IsSuccess());
    }
    EXPECT_TRUE(Ids(u"SELECT id FROM OrderTag WHERE order = 3009").empty());
    EXPECT_TRUE(Ids(u"SELECT id FROM OrderTag WHERE order = 3019").empty());
    EXPECT_EQ(Ids(u"SELECT id FROM OrderTag WHERE order = 3004"), before);
    // The catalogue is asked once for the connection; the statement is
    // prepared once for each transaction.
    EXPECT_EQ(Sent(from, 10, u"(CALL ListFields())"), 1u);
    EXPECT_EQ(Sent(from, 6, u"DELETE FROM OrderTag WHERE order = :parentID AND tag.id <> 0"), 2u);
    // Two orders in each of two rounds make four executions, so the calls that returned -2 sent no
    // delete at all.
    EXPECT_EQ(Sent(from, 10, u"DELETE FROM OrderTag"), 4u);
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

TEST_F(VantTransactionDeletionTest, TheChildrenOfAVectorAreDeletedWithinTheTransaction) {
    const VantAttribute& lines = Attribute(u"Order", u"lines");
    ASSERT_FALSE(Ids(u"SELECT id FROM OrderLine WHERE order = 3000").empty());
    struct Case {
        bool commit;
        bool linesLeft;
    };
    // The rollback case has to come first: it leaves the lines in place, so that the commit case
    // still has something to delete.
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess());
        EXPECT_EQ(Current().DeleteChildObjects(3000, lines), 0);
        ZTXObjectsStatus objects;
        ASSERT_TRUE((c.commit ? transaction.Commit(objects) : transaction.Rollback()).IsSuccess());
        // Ids() reads in the root transaction once this one has ended, so it sees the lasting
        // result and not the transaction's own view.
        EXPECT_EQ(Ids(u"SELECT id FROM OrderLine WHERE order = 3000").empty(), !c.linesLeft)
            << c.commit;
    }
    // The lines of the neighbouring order remain, which shows that the deletion keeps to the
    // parent it was given.
    EXPECT_FALSE(Ids(u"SELECT id FROM OrderLine WHERE order = 3001").empty());
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

}  // namespace
