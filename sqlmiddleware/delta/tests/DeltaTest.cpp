// Delta handles through the client API against a scripted server: the texts
// of the delta procedures, the merger and iteration states and what each
// refuses, the reading of the changed objects' rows, their key and member
// values, and the server's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NXApi.h"
#include "SQLCLIProtocol.h"
#include "testing/TestDoubles.h"
#include "testing/TransactionFixture.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::LongValue;
using sqlmwtest::Text;
using sqlmwtest::TextValue;
using Strings = std::vector<std::string>;

// The numbers under which the scripted ListTypes lists its two types. The type columns of the
// object rows refer to them.
constexpr LONG kTextType = 2;
constexpr LONG kIntType = 3;
// A type the server's list does not have.
constexpr LONG kUnlistedType = 77;

// The scripted server finds its answer by the whole text of a call, so the client has to send
// these to the letter, spaces included.
constexpr char16_t kFindD[] = u"CALL ListDeltas( DatabaseName: \"Demo\", DeltaName: \"D\" )";
constexpr char16_t kCreateD[] = u"CALL CreateDelta( TrnName: \"T\", DeltaName: \"D\" )";
constexpr char16_t kBeginD[] = u"CALL DeltaMergerBegin( TrnName: \"T\", DeltaName: \"D\" )";
// The 42 is the merger id that the answer to kBeginD gives. Changing one means changing the other,
// as well as the texts for truncating, ending and listing operations.
constexpr char16_t kObjects[] =
    u"CALL DeltaMergerListObjs( MergerID: 42, ClassName: \"Person\", All: FALSE )";

// One row of the changed objects: an object's key value (type -1: none)
// and member (empty name: none).
struct ObjectRow {
    LONG id;
    LONG status;
    // Used for the old and the new key value alike; a row can't give them different types.
    LONG keyType;
    const char16_t* oldKey;
    const char16_t* newKey;
    const char16_t* member;
    LONG memberType;
    // Wins over the text in oldValue: with true the old value reads as null even when a text is
    // there.
    bool oldIsNull;
    const char16_t* oldValue;
    bool newIsNull;
    const char16_t* newValue;
};

// Every row carries its object's id, class and status again, so an object with two members or two
// key values takes two rows with the same id.
standin::Statement ObjectRows(const std::vector<ObjectRow>& rows) {
    std::vector<standin::Row> values;
    for (const ObjectRow& row : rows) {
        // The values must stand in the order of the columns listed below, because nothing but the
        // position ties them together.
        values.push_back({LongValue(row.id), TextValue(u"Person"), LongValue(row.status),
                          LongValue(row.keyType), TextValue(row.oldKey), LongValue(row.keyType),
                          TextValue(row.newKey), TextValue(row.member), LongValue(row.memberType),
                          sqlmwtest::BoolValue(row.oldIsNull), TextValue(row.oldValue),
                          sqlmwtest::BoolValue(row.newIsNull), TextValue(row.newValue)});
    }
    return sqlmwtest::Answering({{u"objID", SQLValueI::LONG},
                                 {u"className", SQLValueI::KCSTRING},
                                 {u"status", SQLValueI::LONG},
                                 {u"pk_OldTypeUniqueNo", SQLValueI::LONG},
                                 {u"pk_OldValue", SQLValueI::KCSTRING},
                                 {u"pk_NewTypeUniqueNo", SQLValueI::LONG},
                                 {u"pk_NewValue", SQLValueI::KCSTRING},
                                 {u"mbr_MemberName", SQLValueI::KCSTRING},
                                 {u"mbr_TypeUniqueNo", SQLValueI::LONG},
                                 {u"mbr_OldIsNull", SQLValueI::BOOL},
                                 {u"mbr_OldValue", SQLValueI::KCSTRING},
                                 {u"mbr_NewIsNull", SQLValueI::BOOL},
                                 {u"mbr_NewValue", SQLValueI::KCSTRING}},
                                values);
}

// A value as "<type>:<text>".
std::string DescribedWithType(const RecordField& field) {
    // The number is the client's field type, not the one in the server's type list. A text listed
    // as type 2 comes out as "9:Ann", while an integer is 3 on both sides.
    switch (field.type) {
        case NXFT_STRING:
            return "9:" + Text(field.value.text);
        case NXFT_NULL:
            return "13:null";
        default:
            return std::to_string(field.type) + ":" + std::to_string(field.value.intValue);
    }
}

// SetUp scripts the calls that nearly every test needs and finds the delta D. A test then
// registers its own answers, calls the client API and checks both the code and, through Sent, the
// texts that went out. An answer registered again for the same text replaces the earlier one,
// which is how tests turn a success into a refusal.
class DeltaTest : public sqlmwtest::TransactionTest {
  protected:
    void SetUp() override {
        TransactionTest::SetUp();
        Engine().Register(
            u"CALL ListTypes()",
            sqlmwtest::TypeList({sqlmwtest::TypeRow(kTextType, u"Text", SQLValueI::KCSTRING),
                                 sqlmwtest::TypeRow(kIntType, u"Integer", SQLValueI::INT)}));
        // One row means that the delta exists. Without it NXDeltaFind below would still answer 0
        // but give a null handle.
        Engine().Register(kFindD, sqlmwtest::Answering({{u"deltaName", SQLValueI::KCSTRING}},
                                                       {{TextValue(u"D")}}));
        // These procedures return no rows, so an empty answer counts as success.
        for (const char16_t* text : {kCreateD, u"CALL DeltaMergerTruncate( MergerID: 42 )",
                                     u"CALL DeltaMergerEnd( MergerID: 42 )"}) {
            Engine().Register(text, sqlmwtest::Answering({}));
        }
        Engine().Register(kBeginD, sqlmwtest::Answering({{u"MergerID", SQLValueI::LONG},
                                                         {u"ReadTrnName", SQLValueI::KCSTRING}},
                                                        {{LongValue(42), TextValue(u"Root")}}));
        trn_ = Start(Root(), "T");
        ASSERT_NE(trn_, nullptr);
        ASSERT_EQ(NXDeltaFind(trn_, Api("D"), &delta_), 0);
        ASSERT_NE(delta_, nullptr);
        // Drops what the setup itself sent, so that Sent starts with the test's own calls.
        Standin().Log().Clear();
    }

    // The texts sent since the log was last cleared.
    Strings Sent() {
        // Only requests that carry a statement text count. Others are left out, so an empty list
        // means that no statement was sent, not that nothing was.
        Strings texts;
        for (const standin::Request& request : Standin().Log().Requests()) {
            if (request.code == MsgExecute || request.code == MsgPrepare ||
                request.code == MsgPrepareOnly) {
                texts.push_back(request.text.AsUTF8());
            }
        }
        // Reading empties the log, so a second call gives only what came later. Tests also call
        // this just to throw the texts away.
        Standin().Log().Clear();
        return texts;
    }
    // Begins the merger and the iteration over `rows`; the number of objects.
    int Iterate(const std::vector<ObjectRow>& rows) {
        // Must be registered before the iteration begins. The class "Person" and the 0 passed
        // below become ClassName: "Person" and All: FALSE, the exact text of kObjects.
        Engine().Register(kObjects, ObjectRows(rows));
        EXPECT_EQ(NXDeltaMergerBegin(delta_, nullptr), 0);
        // Returned as it is when Begin fails to set it, so the caller sees -1 rather than a
        // believable 0.
        int count = -1;
        EXPECT_EQ(NXDeltaLObjItrBegin(delta_, Api("Person"), 0, &count), 0);
        return count;
    }
    // The current object's member values, "name=<old>/<new>".
    Strings Members() {
        int count = 0;
        const DeltaFieldInfo* infos = nullptr;
        const int code = NXDeltaLObjItrGetFieldInfoV(delta_, &count, &infos);
        // A refusal becomes an entry such as "code -2", so a test can compare it in the same way
        // as a list and can't mistake it for an object without members.
        if (code != 0) {
            return {"code " + std::to_string(code)};
        }
        Strings members;
        for (int i = 0; i < count; ++i) {
            members.push_back(Text(infos[i].fieldName) + "=" +
                              DescribedWithType(infos[i].oldValue) + "/" +
                              DescribedWithType(infos[i].newValue));
        }
        return members;
    }
    // The current object's key values, old or new, as "type:value". A refusal comes back as an
    // entry with its code, as in Members.
    Strings Keys(bool old) {
        int count = 0;
        const RecordField* values = nullptr;
        const int code = NXDeltaLObjItrGetPrimaryValueV(delta_, old ? 1 : 0, &count, &values);
        if (code != 0) {
            return {"code " + std::to_string(code)};
        }
        Strings keys;
        for (int i = 0; i < count; ++i) {
            keys.push_back(DescribedWithType(values[i]));
        }
        return keys;
    }

    NXTRNHDL_HDLS* trn_ = nullptr;
    // Found, not created, in SetUp. After a successful NXDeltaDelete the pointer stays as it was,
    // but calls with it answer -3.
    NXDELTA_HDLS* delta_ = nullptr;
};

TEST_F(DeltaTest, EachCallIsOneCallOfItsProcedure) {
    const std::string longName(300, 'n');
    struct Case {
        const char* name;
        std::function<int()> call;
        std::string text;
    };
    // The calls are only stored here. They run in the loop below, after the pattern that answers
    // them has been registered.
    const Case cases[] = {
        {"a class alone closes its list once",
         [&] { return NXDeltaAddClass(delta_, Api("Person"), nullptr, 0, nullptr); },
         "CALL DeltaAddClass( TrnName: \"T\", DeltaName: \"D\", ClassName: \"Person\" )"},
        {"a class with a filter and members",
         [&] {
             // A quote inside a name is doubled in the statement: a"b is sent as "a""b".
             const NXChar* members[] = {Api("name"), Api("a\"b")};
             return NXDeltaAddClass(delta_, Api("Person"),
                                    NXMakeNewConditionFromString(Api("age >= 40")), 2, members);
         },
         "CALL DeltaAddClass( TrnName: \"T\", DeltaName: \"D\", ClassName: \"Person\", "
         "FilterCondition: \"age >= 40\", MemberName: (\"name\", \"a\"\"b\") )"},
        {"a name longer than any fixed buffer, whole",
         [&] { return NXDeltaAddOper(delta_, Api(longName.c_str())); },
         "CALL DeltaAddOper( TrnName: \"T\", DeltaName: \"D\", OperName: \"" + longName + "\" )"},
        {"the start", [&] { return NXDeltaStart(delta_); },
         "CALL DeltaStart( TrnName: \"T\", DeltaName: \"D\" )"},
    };
    // The pattern accepts whatever arguments are sent, so a wrong text shows up in the comparison
    // with c.text and not as a refusal.
    Engine().RegisterPattern("CALL Delta(AddClass|AddOper|Start)\\(.*", sqlmwtest::Answering({}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 0);
        // Compares the whole list, so a second statement for the same call would fail too. As Sent
        // empties the log, each case sees only its own.
        EXPECT_EQ(Sent(), Strings{c.text});
    }
}

// The condition belongs to the call as soon as it is passed, whether or not the server accepts the
// class. A caller who wants to try again has to make a new one.
TEST_F(DeltaTest, AddingAClassUsesItsFilterUp) {
    Engine().RegisterPattern("CALL DeltaAddClass\\(.*", sqlmwtest::Failing(4711));
    NXCONDITION_HDLS* filter = NXMakeNewConditionFromString(Api("age >= 40"));
    EXPECT_EQ(NXDeltaAddClass(delta_, Api("Person"), filter, 0, nullptr), 4711);
    EXPECT_EQ(Text(NXGetConditionAsString(filter)), "") << "consumed though the server refused";
    // Only a null condition counts as none; one that no one holds is refused
    // unsent, or the delta would follow the whole class.
    EXPECT_EQ(NXDeltaAddClass(delta_, Api("Person"), nullptr, 0, nullptr), 4711);
    // Two statements are in the log and the last is the one with the null condition, sent without
    // a FilterCondition. Sent also empties the log for the check after the loop.
    EXPECT_EQ(Sent().back(),
              "CALL DeltaAddClass( TrnName: \"T\", DeltaName: \"D\", ClassName: \"Person\" )");
    // filter was used up above, so it is now as unknown as the made-up handle beside it.
    for (NXCONDITION_HDLS* unheld : {filter, sqlmwtest::Unknown<NXCONDITION_HDLS>()}) {
        EXPECT_EQ(NXDeltaAddClass(delta_, Api("Person"), unheld, 0, nullptr), -3);
    }
    EXPECT_EQ(Sent(), Strings{});
}

TEST_F(DeltaTest, FindingADeltaThatIsNotThereGivesNoHandle) {
    // Columns but no row: the server's way of saying that no such delta exists.
    Engine().Register(u"CALL ListDeltas( DatabaseName: \"Demo\", DeltaName: \"E\" )",
                      sqlmwtest::Answering({{u"deltaName", SQLValueI::KCSTRING}}));
    // Starts as something other than null, so the check below shows that the call really cleared
    // it.
    NXDELTA_HDLS* found = sqlmwtest::Unknown<NXDELTA_HDLS>();
    EXPECT_EQ(NXDeltaFind(trn_, Api("E"), &found), 0);
    EXPECT_EQ(found, nullptr);

    // A transaction started with this flag can neither find nor create a delta.
    NXTRNHDL_HDLS* managed = Start(Root(), "M", 0x40000000);
    EXPECT_EQ(NXDeltaFind(managed, Api("D"), &found), -2);
    EXPECT_EQ(NXDeltaCreate(managed, Api("D"), &found), -2);
    EXPECT_EQ(NXDeltaCreate(trn_, Api("D"), nullptr), -2) << "nowhere to put the handle";
    // Only the search for E went out, so the three refusals with -2 were decided on the client.
    EXPECT_EQ(Sent(), Strings{"CALL ListDeltas( DatabaseName: \"Demo\", DeltaName: \"E\" )"});
    ASSERT_EQ(NXDeltaCreate(trn_, Api("D"), &found), 0);
    EXPECT_NE(found, nullptr);
}

// The client keeps track of two nested states, the merger and the iteration within it. A call that
// doesn't fit them is refused before anything is sent.
TEST_F(DeltaTest, CallsOutOfStateAnswerMinusTwoAndSendNothing) {
    // 9 is a value that no call here would give, so the 0 checked after the loop must have been
    // written by a refused call.
    int count = 9;
    const DeltaOperInfo* opers = nullptr;
    DeltaLObjInfo info{};
    RecordField field{};
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    const Case withoutMerger[] = {
        {"truncate", [&] { return NXDeltaMergerTruncate(delta_); }},
        {"end", [&] { return NXDeltaMergerEnd(delta_); }},
        {"operations", [&] { return NXDeltaGetOperInfoV(delta_, &count, &opers); }},
        {"iteration", [&] { return NXDeltaLObjItrBegin(delta_, Api(""), 0, &count); }},
        {"next", [&] { return NXDeltaLObjItrNext(delta_, &info); }},
        {"field", [&] { return NXDeltaLObjItrGetFieldValue(delta_, Api("age"), 0, &field); }},
        {"end of iteration", [&] { return NXDeltaLObjItrEnd(delta_); }},
    };
    for (const Case& c : withoutMerger) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), -2);
    }
    // A refused call still resets its outputs: the count to 0 and the object id to -1.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(info.objId, -1);
    EXPECT_EQ(Sent(), Strings{});

    // Even without any objects the merger and the iteration are open afterwards, and the cases
    // below depend on that.
    ASSERT_EQ(Iterate({}), 0);
    Sent();
    // The first three would open something twice or close the merger around an open iteration. The
    // last asks for values although no object has been reached with NXDeltaLObjItrNext.
    const Case iterating[] = {
        {"a second merger", [&] { return NXDeltaMergerBegin(delta_, nullptr); }},
        {"a second iteration", [&] { return NXDeltaLObjItrBegin(delta_, Api(""), 0, nullptr); }},
        {"the merger's end", [&] { return NXDeltaMergerEnd(delta_); }},
        {"values before the first object",
         [&] { return NXDeltaLObjItrGetFieldInfoV(delta_, &count, nullptr); }},
    };
    for (const Case& c : iterating) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), -2);
    }
    EXPECT_EQ(Sent(), Strings{});
    // The order matters: the iteration first, then the merger, which was refused just above while
    // the iteration was open.
    ASSERT_EQ(NXDeltaLObjItrEnd(delta_), 0);
    EXPECT_EQ(NXDeltaMergerEnd(delta_), 0);
    EXPECT_EQ(NXDeltaMergerTruncate(delta_), -2) << "the merger is closed";
}

TEST_F(DeltaTest, RowsOfOneObjectMakeOneObjectWithAllTheirValues) {
    // Three rows give two objects. Both rows with id 7 are one object, each adding a key value and
    // a member; the row with id 9 has key type -1 and an empty member name, so it adds neither.
    ASSERT_EQ(
        Iterate({{7, 2, kTextType, u"Ann", u"Anne", u"age", kIntType, false, u"30", false, u"31"},
                 {7, 2, kIntType, u"1", u"2", u"nick", kTextType, true, u"gone", false, u"Nan"},
                 {9, 3, -1, u"", u"", u"", 0, false, u"", false, u""}}),
        2);
    DeltaLObjInfo info{};
    ASSERT_EQ(NXDeltaLObjItrNext(delta_, &info), 0);
    EXPECT_EQ(info.objId, 7);
    EXPECT_EQ(Text(info.className), "Person");
    EXPECT_EQ(info.status, 2);
    // The key values keep the order of their rows, and each is read by its own type: the text
    // "Ann" first, then "1" as an integer.
    EXPECT_EQ(Keys(true), (Strings{"9:Ann", "3:1"}));
    EXPECT_EQ(Keys(false), (Strings{"9:Anne", "3:2"}));
    // A member old-is-null reads as none, whatever text came with it.
    EXPECT_EQ(Members(), (Strings{"age=3:30/3:31", "nick=13:null/9:Nan"}));
    RecordField field{};
    // Asked for in capitals and found as "nick"; the old value is null in spite of the text
    // "gone".
    ASSERT_EQ(NXDeltaLObjItrGetFieldValue(delta_, Api("NICK"), 1, &field), 0);
    EXPECT_EQ(DescribedWithType(field), "13:null");
    // A member that the current object doesn't have is refused with -2, not given as null.
    EXPECT_EQ(NXDeltaLObjItrGetFieldValue(delta_, Api("none"), 1, &field), -2);

    ASSERT_EQ(NXDeltaLObjItrNext(delta_, &info), 0);
    EXPECT_EQ(info.objId, 9);
    // No values is a success with an empty list here, not a refusal, which would show as a "code"
    // entry.
    EXPECT_EQ(Keys(true), Strings{});
    EXPECT_EQ(Members(), Strings{});

    // Running past the end can be repeated: the code stays 1011 and the object id is reset each
    // time.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(NXDeltaLObjItrNext(delta_, &info), 1011);
        EXPECT_EQ(info.objId, -1);
    }
    // After the end there is no current object any more, so values are refused just as before the
    // first one.
    EXPECT_EQ(NXDeltaLObjItrGetFieldValue(delta_, Api("age"), 1, &field), -2);
    EXPECT_EQ(Members(), Strings{"code -2"});
}

TEST_F(DeltaTest, ValuesWithoutAKnownTypeAreGivenAsNone) {
    // Key type 0 is neither listed nor -1. Unlike -1, which means no key value at all, it still
    // counts as one value, read as null. The member's type 77 isn't listed either, so its texts
    // "1" and "2" are dropped while its name is kept.
    ASSERT_EQ(Iterate({{7, 1, 0, u"", u"x", u"mood", kUnlistedType, false, u"1", false, u"2"}}), 1);
    DeltaLObjInfo info{};
    ASSERT_EQ(NXDeltaLObjItrNext(delta_, &info), 0);
    EXPECT_EQ(Keys(true), Strings{"13:null"});
    EXPECT_EQ(Keys(false), Strings{"13:null"});
    EXPECT_EQ(Members(), Strings{"mood=13:null/13:null"});
}

// A call that the server refuses must leave the handle as it was: a failed Begin opens no merger
// and a failed End doesn't close one.
TEST_F(DeltaTest, TheMergerNamesItsReadTransactionAndRefusalsLeaveTheStateAlone) {
    const NXChar* readTrn = nullptr;
    Engine().Register(kBeginD, sqlmwtest::Failing(4712));
    EXPECT_EQ(NXDeltaMergerBegin(delta_, &readTrn), 4712);
    // The -2 is the client's own, so the handle didn't take the refused merger for an open one.
    EXPECT_EQ(NXDeltaMergerTruncate(delta_), -2) << "no merger opened";
    Engine().Register(kBeginD, sqlmwtest::Answering({{u"MergerID", SQLValueI::LONG},
                                                     {u"ReadTrnName", SQLValueI::KCSTRING}},
                                                    {{LongValue(42), TextValue(u"Root")}}));
    ASSERT_EQ(NXDeltaMergerBegin(delta_, &readTrn), 0);
    EXPECT_EQ(Text(readTrn), "Root");
    Engine().Register(u"CALL DeltaMergerListOpers( MergerID: 42 )",
                      sqlmwtest::Answering({{u"operName", SQLValueI::KCSTRING}},
                                           {{TextValue(u"Close")}, {TextValue(u"Ship")}}));
    int count = 0;
    const DeltaOperInfo* opers = nullptr;
    ASSERT_EQ(NXDeltaGetOperInfoV(delta_, &count, &opers), 0);
    // ASSERT, because the next check reads the second entry.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Text(opers[1].operName), "Ship");

    Engine().Register(u"CALL DeltaMergerEnd( MergerID: 42 )", sqlmwtest::Failing(4713));
    EXPECT_EQ(NXDeltaMergerEnd(delta_), 4713);
    // The client would refuse a second merger with -2 only while it holds the first as open, so
    // this shows that the failed End changed nothing.
    EXPECT_EQ(NXDeltaMergerBegin(delta_, nullptr), -2) << "still open";
}

// The handle outlives a refused deletion, so the caller can try again with it. After a successful
// one it is gone.
TEST_F(DeltaTest, DeletingReleasesTheHandleOnlyWhenTheServerDeletes) {
    const char16_t kDelete[] = u"CALL DeleteDelta( TrnName: \"T\", DeltaName: \"D\" )";
    Engine().Register(kDelete, sqlmwtest::Failing(4714));
    EXPECT_EQ(NXDeltaDelete(delta_), 4714);
    EXPECT_EQ(NXDeltaStart(sqlmwtest::Unknown<NXDELTA_HDLS>()), -3);
    Engine().Register(kDelete, sqlmwtest::Answering({}));
    // The 0 shows that the handle was still held after the refusal; otherwise this would be -3, as
    // it is in the next call.
    EXPECT_EQ(NXDeltaDelete(delta_), 0);
    EXPECT_EQ(NXDeltaDelete(delta_), -3);
    // The release returns no code, so all this can show is that releasing a handle already gone
    // comes back.
    NXReleaseDelta(delta_);
}

// Code that ignores the -3 must not go on with leftovers, so each output starts with a value that
// can't be mistaken for a reset one.
TEST_F(DeltaTest, UnknownHandlesPresetTheirOutputs) {
    NXDELTA_HDLS* unknown = sqlmwtest::Unknown<NXDELTA_HDLS>();
    int count = 9;
    // An address that isn't null and is never read; it only makes visible that the call sets the
    // pointer to null.
    const RecordField* values = reinterpret_cast<const RecordField*>(1);
    EXPECT_EQ(NXDeltaLObjItrGetPrimaryValueV(unknown, 0, &count, &values), -3);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(values, nullptr);
    // The two 5s are the id and the status, and both must turn into -1.
    DeltaLObjInfo info{5, nullptr, 5};
    EXPECT_EQ(NXDeltaLObjItrNext(unknown, &info), -3);
    EXPECT_EQ(info.objId, -1);
    EXPECT_EQ(info.status, -1);
    count = 9;
    EXPECT_EQ(NXDeltaLObjItrBegin(unknown, Api(""), 0, &count), -3);
    EXPECT_EQ(count, 0);
    // Creating with an unknown transaction must null the handle too, not leave the old one in
    // place.
    NXDELTA_HDLS* created = unknown;
    EXPECT_EQ(NXDeltaCreate(sqlmwtest::Unknown<NXTRNHDL_HDLS>(), Api("D"), &created), -3);
    EXPECT_EQ(created, nullptr);
    NXReleaseDelta(unknown);
}

}  // namespace
