// The store's deltas: what a started delta records of the changes that land
// in its base transaction, its filters and members, the mergers that read
// and truncate it, its list, and the calls it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectStore.h"
#include "StandinErrors.h"
#include "StoreTesting.h"

namespace {

using standin::Column;
using standin::Reply;
using standin::store::ObjectStore;
using storetest::kSession;
using Rows = std::vector<std::string>;

// Makes its own copy of the digits: the KCString dies at the end of the statement, so a returned
// view would dangle. Objects and Merger join the result into the text of a call.
std::u16string Number(LONG number) {
    return std::u16string(KCString::FromInt(number).view());
}

// The columns of DeltaMergerListObjs in the order the expected rows spell them, joined by "|". So
// "3|Person|2|2|Cy|2|Cy|age|3|0|29|0|40" reads: object 3 of class Person, status 2, key Cy (type
// 2) before and Cy (type 2) after, member age (type 3), not null and 29 before, not null and 40
// after. Moving an entry here shifts the meaning of each expected row.
const std::vector<Column> kObjectColumns = {{u"objID", SQLValueI::LONG, 0},
                                            {u"className", SQLValueI::KCSTRING, 0},
                                            {u"status", SQLValueI::LONG, 0},
                                            {u"pk_OldTypeUniqueNo", SQLValueI::LONG, 0},
                                            {u"pk_OldValue", SQLValueI::KCSTRING, 0},
                                            {u"pk_NewTypeUniqueNo", SQLValueI::LONG, 0},
                                            {u"pk_NewValue", SQLValueI::KCSTRING, 0},
                                            {u"mbr_MemberName", SQLValueI::KCSTRING, 0},
                                            {u"mbr_TypeUniqueNo", SQLValueI::LONG, 0},
                                            {u"mbr_OldIsNull", SQLValueI::BOOL, 0},
                                            {u"mbr_OldValue", SQLValueI::KCSTRING, 0},
                                            {u"mbr_NewIsNull", SQLValueI::BOOL, 0},
                                            {u"mbr_NewValue", SQLValueI::KCSTRING, 0}};

// Each test gets a store of its own, so the fixed name D never clashes between tests. The usual
// path is Follow, then changes sent with Ok, then BeginMerger, Objects and Merger. Follow has to
// come before the changes, because a delta records only what lands after it is started.
class DeltaStoreTest : public ::testing::Test {
  protected:
    Reply Send(const std::u16string& text) { return storetest::Send(*store_, kSession, text); }
    // Sends a text that must succeed.
    Reply Ok(const std::u16string& text) {
        Reply reply = Send(text);
        // An EXPECT and not an ASSERT, since a method that returns a value cannot hold an ASSERT.
        // The test therefore goes on with the failed reply, and the first failure printed is the
        // one to look at.
        EXPECT_FALSE(reply.error.IsFailure())
            << KCString(text).AsUTF8() << ": " << reply.error.text.AsUTF8();
        return reply;
    }
    // For calls that are meant to fail: it goes through Send, as Ok would turn the expected
    // refusal into a test failure.
    LONG Code(const std::u16string& text) { return Send(text).error.code; }

    // Creates and starts the delta D of Root over Person, as said.
    void Follow(const std::u16string& classArguments) {
        // The order is fixed: the delta must exist before a class is added, and the class must be
        // added before the start, because a started delta refuses DeltaAddClass with
        // kErrorDeltaState. The arguments are put in as they stand, so the caller writes the class
        // name and, where wanted, FilterCondition and MemberName in the call's own syntax.
        Ok(u"CALL CreateDelta( TrnName: \"Root\", DeltaName: \"D\" )");
        Ok(u"CALL DeltaAddClass( TrnName: \"Root\", DeltaName: \"D\", " + classArguments + u" )");
        Ok(u"CALL DeltaStart( TrnName: \"Root\", DeltaName: \"D\" )");
    }
    // Opens a merger on D and returns its id. D takes one merger at a time, so a test that wants a
    // second one must first send DeltaMergerEnd for the first.
    LONG BeginMerger() {
        const Rows rows = storetest::RowsOf(
            Ok(u"CALL DeltaMergerBegin( TrnName: \"Root\", DeltaName: \"D\" )"),
            {{u"MergerID", SQLValueI::LONG, 0}, {u"ReadTrnName", SQLValueI::KCSTRING, 0}});
        EXPECT_EQ(rows.size(), 1u);
        // The row is "id|transaction" and stol stops at the "|", so only the id is read. Without a
        // row the answer is 0, which keeps rows[0] from being read in an empty list; the EXPECT
        // above has then already failed the test.
        return rows.empty() ? 0 : std::stol(rows[0]);
    }
    // Lists what the merger holds. The class name is sent even when it is empty, and then objects
    // of different classes are listed together, as Person and Manager are in the first test. `all`
    // decides whether objects whose followed members ended where they began are listed too.
    Rows Objects(LONG merger, bool all = false, const std::u16string& className = u"") {
        return storetest::RowsOf(
            Ok(u"CALL DeltaMergerListObjs( MergerID: " + Number(merger) + u", ClassName: \"" +
               className + u"\", All: " + (all ? u"TRUE" : u"FALSE") + u" )"),
            kObjectColumns);
    }
    // `call` is the text up to the parenthesis, such as "CALL DeltaMergerEnd"; it suits the calls
    // whose sole argument is the merger's id.
    void Merger(const char16_t* call, LONG merger) {
        Ok(std::u16string(call) + u"( MergerID: " + Number(merger) + u" )");
    }

    // With a service that a delta may name as its operation.
    std::shared_ptr<ObjectStore> store_ =
        storetest::StoreOf(std::string(storetest::kSmallSchema) + "service Close\nend\n");
};

TEST_F(DeltaStoreTest, RecordsWhatTheFilterAdmitsWithKeysAndMembersBeforeAndAfter) {
    // The filter is tried on both sides of a change. Cy goes from 29 to 40 and counts for the new
    // value alone; Dee is deleted at 52 and counts for the old one; Eve goes from 33 to 34 and
    // matches on neither side. Following Person also follows its subclass Manager, which is how
    // Dee gets in.
    Follow(u"ClassName: \"Person\", FilterCondition: \"age >= 35\", MemberName: (\"age\")");
    Ok(u"UPDATE Person SET age = 40 WHERE id = 3");            // Cy enters the filter
    Ok(u"UPDATE Person SET age = 37 WHERE id = 1");            // Ada stays in it
    Ok(u"UPDATE Person SET age = 34 WHERE id = 5");            // Eve stays out
    Ok(u"INSERT INTO Person (name, age) VALUES ('Fay', 50)");  // made in it
    Ok(u"INSERT INTO Person (name, age) VALUES ('Gus', 20)");  // made out of it
    Ok(u"DELETE FROM Person WHERE id = 4");                    // a manager, gone
    // Bob is 41 and passes the filter, so what keeps him out is that boss is not among the
    // followed members.
    Ok(u"UPDATE Person SET boss = 3 WHERE id = 2");            // no member changed
    Ok(u"UPDATE Project SET title = 'Argo' WHERE id = 10");    // not followed

    // Objects come in the order of their changes. Status is 1 for made, 2 for changed and 3 for
    // deleted. The side that does not exist has key type 0 with an empty key, and its member is
    // marked null: Fay has no old side, so "0|" stands before her new key and "1|" before her new
    // age. 34 is the id the store gave her.
    EXPECT_EQ(
        Objects(BeginMerger()),
        (Rows{"3|Person|2|2|Cy|2|Cy|age|3|0|29|0|40", "1|Person|2|2|Ada|2|Ada|age|3|0|36|0|37",
              "34|Person|1|0||2|Fay|age|3|1||0|50", "4|Manager|3|2|Dee|0||age|3|0|52|1|"}));
}

TEST_F(DeltaStoreTest, AnObjectTakesOneRowPerKeyFieldOrMemberWhicheverAreMore) {
    // Three members against no key field make three rows for the one object, with the object's own
    // columns repeated in each. In the test before, one key field and one member shared a single
    // row.
    Follow(u"ClassName: \"Task\", MemberName: (\"title\", \"owner\", \"done\")");
    // `done` is left alone and is still listed, with 0 on both sides: once one followed member has
    // changed, the object's other followed members are given as well.
    Ok(u"UPDATE Task SET title = 'writing', owner = 5 WHERE id = 20");
    // A class without a primary key: the key's columns say so with -1.
    EXPECT_EQ(Objects(BeginMerger()),
              (Rows{"20|Task|2|-1||-1||title|2|0|write|0|writing",
                    "20|Task|2|-1||-1||owner|6|0|3|0|5", "20|Task|2|-1||-1||done|8|0|0|0|0"}));
}

TEST_F(DeltaStoreTest, OnlyChangesThatLandInTheBaseCount) {
    Follow(u"ClassName: \"Person\"");
    // The braces name the transaction that the update is made in. T stays open here, so at the
    // first merger its change has not yet reached Root.
    Ok(u"BEGIN TRANSACTION 'T' UNDER 'Root'; UPDATE {'T'}.Person SET age = 1 WHERE id = 1");
    Ok(u"BEGIN TRANSACTION 'U' UNDER 'Root'; UPDATE {'U'}.Person SET age = 2 WHERE id = 3");
    Ok(u"ROLLBACK TRANSACTION 'U'");
    LONG merger = BeginMerger();
    EXPECT_EQ(Objects(merger), Rows{});
    // The first merger has to end before the next begins, even though it took nothing.
    Merger(u"CALL DeltaMergerEnd", merger);

    Ok(u"COMMIT TRANSACTION 'T' OPTIONS PHASE: 0, WITHRESTART: FALSE, PROGRESSION: FALSE");
    merger = BeginMerger();
    // The change counts once T is committed, while the one rolled back with U never shows. No
    // member was named for the class, so a change of any field is enough for a row, and the member
    // columns are blank: no name, type 0, and null on both sides.
    EXPECT_EQ(Objects(merger), (Rows{"1|Person|2|2|Ada|2|Ada||0|1||1|"}));
}

TEST_F(DeltaStoreTest, WithoutAllAChangeUndoneIsLeftOut) {
    Follow(u"ClassName: \"Person\", MemberName: (\"age\")");
    Ok(u"UPDATE Person SET age = 37 WHERE id = 1");
    // The second update puts back the 36 that the first one replaced. The delta joins both into
    // one record with the oldest old value and the newest new value, so it reads 36 before and 36
    // after and not two separate steps.
    Ok(u"UPDATE Person SET age = 36 WHERE id = 1");
    const LONG merger = BeginMerger();
    EXPECT_EQ(Objects(merger), Rows{});
    EXPECT_EQ(Objects(merger, true), (Rows{"1|Person|2|2|Ada|2|Ada|age|3|0|36|0|36"}));
    // The class name narrows the list even with All: Ada is a Person and no Manager.
    EXPECT_EQ(Objects(merger, true, u"Manager"), Rows{});
}

TEST_F(DeltaStoreTest, TruncationDropsWhatTheMergerTookAndKeepsWhatCameMeanwhile) {
    Follow(u"ClassName: \"Person\"");
    Ok(u"UPDATE Person SET age = 1 WHERE id = 1");
    LONG merger = BeginMerger();
    // A merger holds what the delta had when it began. Cy's change lands later and is kept for the
    // next merger, so this one still lists Ada alone.
    Ok(u"UPDATE Person SET age = 3 WHERE id = 3");
    EXPECT_EQ(Objects(merger).size(), 1u) << "changes after the merger began wait";
    Merger(u"CALL DeltaMergerEnd", merger);

    // Ending without truncating loses nothing: Ada's change is handed back and Cy's has been
    // waiting, which makes two.
    merger = BeginMerger();
    EXPECT_EQ(Objects(merger).size(), 2u) << "an ended merger gives back what it took";
    Ok(u"UPDATE Person SET age = 5 WHERE id = 5");
    // Truncation drops Ada and Cy, the two objects this merger took. Eve was changed after it
    // began, so her record is not touched.
    Merger(u"CALL DeltaMergerTruncate", merger);
    EXPECT_EQ(Objects(merger), Rows{});
    Merger(u"CALL DeltaMergerEnd", merger);

    merger = BeginMerger();
    // Had the end of the truncated merger given its objects back, Ada and Cy would be here again.
    // Had truncation emptied the whole delta, Eve would be missing.
    EXPECT_EQ(Objects(merger), (Rows{"5|Person|2|2|Eve|2|Eve||0|1||1|"}));
}

TEST_F(DeltaStoreTest, ListsDeltasWithTheirOperationsClassesAndMembers) {
    // "Empty" is made before "D" and is listed before it, so the list follows the order of
    // creation and not the alphabet. Neither delta is started: listing does not need it.
    Ok(u"CALL CreateDelta( TrnName: \"Root\", DeltaName: \"Empty\" )");
    Ok(u"CALL CreateDelta( TrnName: \"Root\", DeltaName: \"D\" )");
    Ok(u"CALL DeltaAddOper( TrnName: \"Root\", DeltaName: \"D\", OperName: \"Close\" )");
    Ok(u"CALL DeltaAddClass( TrnName: \"Root\", DeltaName: \"D\", ClassName: \"Person\", "
       u"FilterCondition: \"age > 3\", MemberName: (\"name\", \"age\") )");
    Ok(u"CALL DeltaAddClass( TrnName: \"Root\", DeltaName: \"D\", ClassName: \"Task\" )");
    // A row fills only the columns that concern it. A delta with nothing in it has one row with
    // its name and base; an operation has a row of its own; a class has a row for each member
    // named, or a single one with an empty field name when none was, as Task shows.
    const std::vector<Column> columns = {
        {u"deltaName", SQLValueI::KCSTRING, 0},       {u"baseTrnName", SQLValueI::KCSTRING, 0},
        {u"operName", SQLValueI::KCSTRING, 0},        {u"className", SQLValueI::KCSTRING, 0},
        {u"filterCondition", SQLValueI::KCSTRING, 0}, {u"fieldName", SQLValueI::KCSTRING, 0}};
    EXPECT_EQ(storetest::RowsOf(Ok(u"CALL ListDeltas( DatabaseName: \"Main\" )"), columns),
              (Rows{"Empty|Root||||", "D|Root|Close|||", "D|Root||Person|age > 3|name",
                    "D|Root||Person|age > 3|age", "D|Root||Task||"}));
    // The name is matched with letter case aside: "empty" finds "Empty", and the row gives the
    // name as it was created.
    EXPECT_EQ(storetest::RowsOf(
                  Ok(u"CALL ListDeltas( DatabaseName: \"Main\", DeltaName: \"empty\" )"), columns),
              (Rows{"Empty|Root||||"}));
    // An empty name given is a name that no delta has, not one left out.
    EXPECT_EQ(
        storetest::RowsOf(Ok(u"CALL ListDeltas( DatabaseName: \"Main\", DeltaName: '' )"), columns),
        Rows{});
    Ok(u"CALL DeleteDelta( TrnName: \"Root\", DeltaName: \"Empty\" )");
    EXPECT_EQ(storetest::RowsOf(
                  Ok(u"CALL ListDeltas( DatabaseName: \"Main\", DeltaName: \"Empty\" )"), columns),
              Rows{});
    // An unknown database is an error, while an unknown delta name in a known database just gives
    // no rows.
    EXPECT_EQ(Code(u"CALL ListDeltas( DatabaseName: \"Other\" )"), standin::kErrorUnknownDatabase);
}

TEST_F(DeltaStoreTest, RefusesCallsThatCannotBe) {
    Ok(u"CALL CreateDelta( TrnName: \"Root\", DeltaName: \"D\" )");
    // The two arguments that name D, shared by the calls below; each case adds what it needs after
    // them.
    const std::u16string d = u"TrnName: \"Root\", DeltaName: \"D\"";
    struct Case {
        const char* name;
        std::u16string text;
        LONG code;
    };
    // These run while D exists but has not been started. None of them may leave a trace in D, as
    // the start that follows has to succeed. Merger 7 is unknown because no merger has begun yet,
    // and it is answered with the same code as an unknown delta.
    const std::vector<Case> before = {
        {"a name taken", u"CALL CreateDelta( " + d + u" )", standin::kErrorDeltaState},
        {"an unknown delta", u"CALL DeltaStart( TrnName: \"Root\", DeltaName: \"X\" )",
         standin::kErrorUnknownDelta},
        {"an unknown transaction", u"CALL CreateDelta( TrnName: \"X\", DeltaName: \"E\" )",
         standin::kErrorUnknownTransaction},
        {"an unknown class", u"CALL DeltaAddClass( " + d + u", ClassName: \"X\" )",
         standin::kErrorUnknownName},
        {"an unknown member",
         u"CALL DeltaAddClass( " + d + u", ClassName: \"Person\", MemberName: (\"x\") )",
         standin::kErrorUnknownName},
        {"a filter the store cannot read",
         u"CALL DeltaAddClass( " + d + u", ClassName: \"Person\", FilterCondition: \"age >\" )",
         standin::kErrorUntranslatable},
        {"an operation that is no service", u"CALL DeltaAddOper( " + d + u", OperName: \"X\" )",
         standin::kErrorUnknownName},
        {"no operation", u"CALL DeltaAddOper( " + d + u", OperName: '' )",
         standin::kErrorUnknownName},
        {"an unknown merger", u"CALL DeltaMergerEnd( MergerID: 7 )", standin::kErrorUnknownDelta},
    };
    for (const Case& c : before) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Code(c.text), c.code);
    }
    // Each class and operation offered so far was refused, so D is started with nothing in it, and
    // the store allows that.
    Ok(u"CALL DeltaStart( " + d + u" )");
    // The merger is left open on purpose: the last case below is refused only while there is one.
    // Its id is not needed.
    BeginMerger();
    const std::vector<Case> after = {
        {"a class after the start", u"CALL DeltaAddClass( " + d + u", ClassName: \"Task\" )",
         standin::kErrorDeltaState},
        {"a second start", u"CALL DeltaStart( " + d + u" )", standin::kErrorDeltaState},
        {"a second merger", u"CALL DeltaMergerBegin( " + d + u" )", standin::kErrorDeltaState},
    };
    for (const Case& c : after) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Code(c.text), c.code);
    }
}

}  // namespace
