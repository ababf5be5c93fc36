// Saving and deleting objects in each buffering mode: what reaches the
// server and when, what joins the transaction's batch, and what a commit or
// a rollback then keeps.
#include <gtest/gtest.h>

#include <cfloat>

#include "KCDateTime.h"
#include "ObjectStandin.h"
#include "VantBatch.h"
#include "VantTransaction.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::Describe;

// Each test marks the request count, acts on an object in one buffering mode, and counts the
// UPDATE or DELETE statements logged since the mark. What was really kept is then read through a
// second connection, because the object under test would show its own values whether or not they
// reached the store.
class VantObjectSaveTest : public vanttest::ObjectTest {
  protected:
    // Needs a transaction that has begun: the pointer to the current one is used without a check.
    // The count is of objects, so two values set on one holder still give 1.
    unsigned Queued() const {
        return connection_->CurrentVantTransactionP()->GetBatch().GetNbObject();
    }
    // `from` is a RequestCount() taken before the step under test; statements logged earlier stay
    // out of the count.
    std::size_t DeletesSince(std::size_t from) const {
        return ExecutionsSince(from, u"DELETE ").size();
    }
};

// What one mode sends for an object with two changed values. The tests that need just the list of
// modes read `mode` and leave the counts alone.
struct ModeCase {
    const char16_t* mode;
    std::size_t updatesAtSet;   // written as each value is set
    std::size_t updatesAtSave;  // written by the save
};

// The counts belong to a test that sets two values, number and text. Direct sends an UPDATE for
// each as it is set, so 2 and then 0. ByRecord gathers both into one UPDATE at the save, so 0 and
// then 1. Batch sends none at either step and leaves the writing to the commit. Setting a third
// value in that test would change Direct's 2.
const ModeCase kModes[] = {
    {u"Direct", 2, 0},
    {u"ByRecord", 0, 1},
    {u"Batch", 0, 0},
};

TEST_F(VantObjectSaveTest, AChangedObjectIsWrittenWhenItsModeSaysAndKeptByTheCommit) {
    // The number that the store holds for H-1 before the first pass. Each pass commits a new one,
    // so the passes expect 7, 101 and 102 as the old number and write 101, 102 and 103.
    int previous = 7;
    int number = 100;
    for (const ModeCase& c : kModes) {
        const std::string what = KCString(c.mode).AsUTF8();
        SetMode(c.mode);
        ++number;
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        ZTXObject holder = Class(u"Holder").GetObject(1, {ZTXData(u"H-1")}, ZTX::SearchScope(3));
        // Taken after the lookup, so that the requests which found the holder are not counted with
        // those of the two SetData calls.
        std::size_t from = RequestCount();
        ASSERT_TRUE(holder.SetData(u"number", ZTXData(number)).IsSuccess()) << what;
        ASSERT_TRUE(holder.SetData(u"text", ZTXData(u"saved")).IsSuccess()) << what;
        EXPECT_EQ(UpdatesSince(from).size(), c.updatesAtSet) << what;

        from = RequestCount();
        const ZTXStatus saved = holder.Save();
        ASSERT_TRUE(saved.IsSuccess()) << what << Describe(saved);
        EXPECT_EQ(UpdatesSince(from).size(), c.updatesAtSave) << what;
        // A save that writes no UPDATE must send nothing else either. Direct has already written
        // both values, and Batch holds them for the commit.
        if (c.updatesAtSave == 0) {
            EXPECT_EQ(RequestCount(), from) << what;
        }
        EXPECT_TRUE(Vant(holder).IsSaved()) << what;
        // The object joins the transaction's batch in every mode, even in Direct and ByRecord,
        // where its UPDATE has already gone out.
        EXPECT_EQ(Queued(), 1u) << what;
        // Not yet visible elsewhere.
        EXPECT_EQ(FindElsewhere(u"Holder", {ZTXData(u"H-1")}).GetData(u"number"), ZTXData(previous))
            << what;

        ZTXObjectsStatus objects;
        const ZTXStatus committed = transaction.Commit(objects);
        ASSERT_TRUE(committed.IsSuccess()) << what << Describe(committed);
        const ZTXObject elsewhere = FindElsewhere(u"Holder", {ZTXData(u"H-1")});
        EXPECT_EQ(elsewhere.GetData(u"number"), ZTXData(number)) << what;
        EXPECT_EQ(elsewhere.GetData(u"text"), ZTXData(u"saved")) << what;
        // The commit has made this number the stored one, so the next mode must see it from
        // outside until its own commit.
        previous = number;
    }
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

TEST_F(VantObjectSaveTest, ANewObjectIsMadeByItsSaveOrItsCommitAndFoundElsewhereAfter) {
    for (const ModeCase& c : kModes) {
        const std::string what = KCString(c.mode).AsUTF8();
        // The code is a unique key of Holder and each pass commits its object, so every mode needs
        // a code of its own: N-Direct, N-ByRecord, N-Batch.
        const ZTXString code = u"N-" + ZTXString(c.mode);
        SetMode(c.mode);
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        ZTXObject holder = New(u"Holder");
        ASSERT_TRUE(holder.SetData(u"code", ZTXData(code)).IsSuccess()) << what;
        ASSERT_TRUE(holder.SetData(u"number", ZTXData(5)).IsSuccess()) << what;
        const ZTXStatus saved = holder.Save();
        ASSERT_TRUE(saved.IsSuccess()) << what << Describe(saved);
        // Saved counts as made, even where the server has not made it yet.
        EXPECT_FALSE(holder.GetInternalP()->vIsNew()) << what;
        // A record id of -1 means that the server has no row for the object yet. Direct and
        // ByRecord have a real id once the save returns; in Batch it is still -1 here, although
        // vIsNew() already answers false.
        const bool made = ZTXString(c.mode) != u"Batch";
        EXPECT_EQ(Vant(holder).GetRecordID() != -1, made) << what;

        ZTXObjectsStatus objects;
        const ZTXStatus committed = transaction.Commit(objects);
        ASSERT_TRUE(committed.IsSuccess()) << what << Describe(committed);
        EXPECT_EQ(FindElsewhere(u"Holder", {ZTXData(code)}).GetData(u"number"), ZTXData(5)) << what;
    }
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// Success from Save() does not mean that anything was saved: with no change to write it succeeds,
// sends nothing and leaves IsSaved() false. This is checked for an object found in the store and
// for a new one on which no value was set.
TEST_F(VantObjectSaveTest, AnObjectWithoutChangesIsNeitherSavedNorQueued) {
    for (const ModeCase& c : kModes) {
        const std::string what = KCString(c.mode).AsUTF8();
        SetMode(c.mode);
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        ZTXObject found = Found(u"Holder", 11);
        const std::size_t from = RequestCount();
        EXPECT_TRUE(found.Save().IsSuccess()) << what;
        EXPECT_FALSE(Vant(found).IsSaved()) << what;
        EXPECT_EQ(RequestCount(), from) << what;
        EXPECT_EQ(Queued(), 0u) << what;
        ZTXObject fresh = New(u"Owner");
        EXPECT_TRUE(fresh.Save().IsSuccess()) << what;
        EXPECT_FALSE(Vant(fresh).IsSaved()) << what;
        EXPECT_EQ(Queued(), 0u) << what;
        EXPECT_TRUE(transaction.Rollback().IsSuccess()) << what;
    }
}

TEST_F(VantObjectSaveTest, SaveAndDeleteNeedATransaction) {
    for (const ModeCase& c : kModes) {
        const std::string what = KCString(c.mode).AsUTF8();
        SetMode(c.mode);
        ZTXObject holder = Found(u"Holder", 10);
        // Direct writes a value as it is set and leaves nothing for the save, so the refused save
        // is tried in the two modes that hold the value back.
        if (ZTXString(c.mode) != u"Direct") {
            ASSERT_TRUE(holder.SetData(u"number", ZTXData(70)).IsSuccess()) << what;
            const ZTXStatus saved = holder.Save();
            EXPECT_TRUE(saved.IsError() && saved.Is(3042)) << what << Describe(saved);
            EXPECT_FALSE(Vant(holder).IsSaved()) << what;
        }
        // Marked after the refused save, so the count covers the deletion alone. The refusal must
        // come before any DELETE is sent, and the object must keep its record id 10 instead of
        // falling back to -1.
        const std::size_t from = RequestCount();
        const ZTXStatus deleted = holder.Delete();
        EXPECT_TRUE(deleted.IsError() && deleted.Is(3042)) << what << Describe(deleted);
        EXPECT_EQ(DeletesSince(from), 0u) << what;
        EXPECT_EQ(Vant(holder).GetRecordID(), 10) << what;
    }
    EXPECT_TRUE(FindElsewhere(u"Holder", {ZTXData(u"H-1")}).IsValid());
}

TEST_F(VantObjectSaveTest, ADeletionIsKeptByTheCommitAndUndoneByTheRollback) {
    struct Case {
        const char16_t* mode;
        bool commit;
    };
    // The rollbacks stand first because each of them leaves O-1 in the store for the next case to
    // find, while a committed deletion removes it.
    const Case cases[] = {
        {u"Direct", false}, {u"ByRecord", false}, {u"Batch", false},
        {u"Direct", true},  {u"ByRecord", true},  {u"Batch", true},
    };
    for (const Case& c : cases) {
        const std::string what = KCString(c.mode).AsUTF8() + (c.commit ? " commit" : " rollback");
        SetMode(c.mode);
        // Found before the transaction began, so its handle stands outside it.
        ZTXObject owner = Found(u"Owner", 1);
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        const std::size_t from = RequestCount();
        const ZTXStatus deleted = owner.Delete();
        ASSERT_TRUE(deleted.IsSuccess()) << what << Describe(deleted);
        // The DELETE goes out at once, in Batch too; unlike a changed value it does not wait for
        // the commit.
        EXPECT_EQ(DeletesSince(from), 1u) << what;
        // The object is cut loose from its row as soon as the deletion succeeds: no record id, and
        // new again. The checks run before the transaction ends, so they hold whichever way it
        // ends.
        EXPECT_EQ(Vant(owner).GetRecordID(), -1) << what;
        EXPECT_TRUE(owner.GetInternalP()->vIsNew()) << what;
        EXPECT_FALSE(Vant(owner).IsSaved()) << what;
        // What the object kept of its values stays.
        if (ZTXString(c.mode) != u"Direct") {
            EXPECT_EQ(owner.GetData(u"code"), ZTXData(u"O-1")) << what;
        }
        ZTXObjectsStatus objects;
        const ZTXStatus ended = c.commit ? transaction.Commit(objects) : transaction.Rollback();
        ASSERT_TRUE(ended.IsSuccess()) << what << Describe(ended);
        // After a rollback the second connection must find O-1 again, after a commit it must not;
        // hence the negated flag.
        EXPECT_EQ(FindElsewhere(u"Owner", {ZTXData(u"O-1")}).IsValid(), !c.commit) << what;
        if (c.commit) {
            break;
        }
    }
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// Two new owners differ in one step: `saved` has joined the batch, `unsaved` has not. Deleting the
// first takes it out of the batch, from 1 to 0, without a request. Deleting the second has nothing
// to remove and gives 3037.
TEST_F(VantObjectSaveTest, AnObjectThatNeverReachedTheServerOnlyLeavesTheBatch) {
    SetMode(u"Batch");
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    ZTXObject unsaved = New(u"Owner");
    ASSERT_TRUE(unsaved.SetData(u"code", ZTXData(u"O-U")).IsSuccess());
    ZTXObject saved = New(u"Owner");
    ASSERT_TRUE(saved.SetData(u"code", ZTXData(u"O-S")).IsSuccess());
    ASSERT_TRUE(saved.Save().IsSuccess());
    ASSERT_EQ(Queued(), 1u);

    const std::size_t from = RequestCount();
    const ZTXStatus notQueued = unsaved.Delete();
    EXPECT_TRUE(notQueued.IsError() && notQueued.Is(3037)) << Describe(notQueued);
    EXPECT_TRUE(saved.Delete().IsSuccess());
    EXPECT_EQ(RequestCount(), from);
    EXPECT_EQ(Queued(), 0u);
    EXPECT_TRUE(saved.GetInternalP()->vIsNew());
    ZTXObjectsStatus objects;
    ASSERT_TRUE(transaction.Commit(objects).IsSuccess());
    // The commit ran with an empty batch, so the owner that was saved and then deleted never
    // became a row.
    EXPECT_FALSE(FindElsewhere(u"Owner", {ZTXData(u"O-S")}).IsValid());
}

TEST_F(VantObjectSaveTest, AnObjectDeletedElsewhereFailsToDeleteAndReportsIt) {
    SetMode(u"ByRecord");
    // Found before the other connection deletes the row, so this object still carries a record id
    // whose row is gone by the time it is deleted here.
    ZTXObject owner = Found(u"Owner", 1);
    {
        ZTXTransaction elsewhere(Other(), u"");
        ASSERT_TRUE(elsewhere.Begin().IsSuccess());
        ZTXObject same = FindElsewhere(u"Owner", {ZTXData(u"O-1")});
        ASSERT_TRUE(same.Delete().IsSuccess());
        ZTXObjectsStatus objects;
        ASSERT_TRUE(elsewhere.Commit(objects).IsSuccess());
    }
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    const ZTXStatus deleted = owner.Delete();
    EXPECT_TRUE(deleted.IsError() && deleted.Is(3037)) << Describe(deleted);
    EXPECT_TRUE(transaction.Rollback().IsSuccess());
}

// A save the server refuses keeps what was set: once the cause is mended a
// later save writes the values that were set, not the nulls of values that
// were never read again.
TEST_F(VantObjectSaveTest, ARefusedSaveKeepsTheChangesAndDoesNotCountAsSaved) {
    SetMode(u"ByRecord");
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    // A second Holder with the first one's code breaks the unique key.
    ZTXObject twin = New(u"Holder");
    ASSERT_TRUE(twin.SetData(u"code", ZTXData(u"H-1")).IsSuccess());
    ASSERT_TRUE(twin.SetData(u"text", ZTXData(u"kept")).IsSuccess());
    ASSERT_TRUE(twin.SetData(u"number", ZTXData(4711)).IsSuccess());
    // H-1 is taken, so the server refuses the new row. The save reports 3035 and carries the
    // server's own code in the ErrorCode context.
    const ZTXStatus saved = twin.Save();
    EXPECT_TRUE(saved.IsError() && saved.Is(3035)) << Describe(saved);
    EXPECT_NE(vanttest::ContextsOf(saved)[u"ErrorCode"], u"0") << Describe(saved);
    EXPECT_TRUE(twin.GetInternalP()->vIsModified());
    EXPECT_FALSE(Vant(twin).IsSaved());
    EXPECT_EQ(twin.GetData(u"text"), ZTXData(u"kept"));
    EXPECT_EQ(twin.GetData(u"number"), ZTXData(4711));

    // Just the code is set again. The text and the number that the second save writes can
    // therefore come from nowhere but what `twin` kept through the refusal.
    ASSERT_TRUE(twin.SetData(u"code", ZTXData(u"H-TWIN")).IsSuccess());
    const ZTXStatus mended = twin.Save();
    ASSERT_TRUE(mended.IsSuccess()) << Describe(mended);
    ZTXObjectsStatus objects;
    const ZTXStatus committed = transaction.Commit(objects);
    ASSERT_TRUE(committed.IsSuccess()) << Describe(committed);
    const ZTXObject stored = FindElsewhere(u"Holder", {ZTXData(u"H-TWIN")});
    ASSERT_TRUE(stored.IsValid());
    EXPECT_EQ(stored.GetData(u"text"), ZTXData(u"kept"));
    EXPECT_EQ(stored.GetData(u"number"), ZTXData(4711));
    TakeErrors();
}

// A value that its field cannot hold is refused as it is set in the modes
// that keep values for the save: neither the save nor the commit writes
// some default in its place, nothing of the object is left half made, and
// the objects are saved with the values they took.
TEST_F(VantObjectSaveTest, AValueItsFieldCannotHoldNeverReachesTheStore) {
    // A field of Holder and a value that it must refuse; `what` names the case in failure
    // messages.
    struct Value {
        const char* what;
        const char16_t* field;
        ZTXData value;
    };
    const Value values[] = {
        {"a date-time after the last", u"moment",
         ZTXData(KCDateTime(KCDateTime::maximum.Raw() + 1))},
        {"the largest double", u"real", ZTXData(DBL_MAX)},
        {"the lowest money", u"money", ZTXData(-DBL_MAX)},
        {"a reference text that does not parse", u"owner", ZTXData(u"code = (")},
    };
    // Counts up once per pass, 5001 to 5008 over two modes and four values. It gives each new
    // holder a code of its own, as every pass commits one, and marks the number written in that
    // pass.
    int number = 5000;
    for (const char16_t* mode : {u"ByRecord", u"Batch"}) {
        for (const Value& v : values) {
            const std::string what = KCString(mode).AsUTF8() + ", " + v.what;
            SetMode(mode);
            ++number;
            const ZTXString code = u"H-NEW-" + ZTXMessageArgument(number);
            // Read before the transaction begins, to compare with H-1 after the commit: the
            // refused value must leave the stored one as it was.
            const ZTXData before = FindElsewhere(u"Holder", {ZTXData(u"H-1")}).GetData(v.field);
            ZTXTransaction transaction(*connection_, u"");
            ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
            ZTXObject made = New(u"Holder");
            ASSERT_TRUE(made.SetData(u"code", ZTXData(code)).IsSuccess()) << what;
            ZTXObject found = Found(u"Holder", 10);
            // The new object takes the path of an insert, the found one that of an update. After
            // the refusal both get a number, so that each save has a change to write and must
            // succeed despite the refused value.
            for (ZTXObject* object : {&made, &found}) {
                const ZTXStatus refused = object->SetData(v.field, v.value);
                EXPECT_TRUE(refused.IsError()) << what << Describe(refused);
                ASSERT_TRUE(object->SetData(u"number", ZTXData(number)).IsSuccess()) << what;
                const ZTXStatus saved = object->Save();
                EXPECT_TRUE(saved.IsSuccess()) << what << Describe(saved);
            }
            ZTXObjectsStatus objects;
            const ZTXStatus committed = transaction.Commit(objects);
            EXPECT_TRUE(committed.IsSuccess()) << what << Describe(committed);

            const ZTXObject stored = FindElsewhere(u"Holder", {ZTXData(code)});
            ASSERT_TRUE(stored.IsValid()) << what;
            EXPECT_EQ(stored.GetData(u"number"), ZTXData(number)) << what;
            // The new row must hold null in the refused field, which shows that no default or
            // clipped value was written in its place.
            EXPECT_TRUE(stored.GetData(v.field).IsNull())
                << what << " " << KCString(stored.GetData(v.field).AsString()).AsUTF8();
            const ZTXObject kept = FindElsewhere(u"Holder", {ZTXData(u"H-1")});
            EXPECT_EQ(kept.GetData(u"number"), ZTXData(number)) << what;
            EXPECT_EQ(kept.GetData(v.field), before)
                << what << " " << KCString(kept.GetData(v.field).AsString()).AsUTF8();
            TakeErrors();
        }
    }
}

}  // namespace
