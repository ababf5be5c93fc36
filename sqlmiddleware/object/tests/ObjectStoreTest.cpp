// Object handles through the client API against the stand-in's object
// store: objects by record id and by condition, their values read with the
// server's custom message or with a SELECT from a server that has none or
// refuses it, and their deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NXApi.h"
#include "SQLSocketBuffer.h"
#include "StandinErrors.h"
#include "errors/NXErrors.h"
#include "testing/CursorFixture.h"
#include "testing/StoreFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::ApiStrings;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

// Each value as text: "<null>" for none.
std::string TextOf(const RecordField& field) {
    // Types without a case of their own are read through intValue, so integers, references and
    // record ids print as plain numbers. A test that reads a field held in another member of the
    // value needs a new case here first.
    switch (field.type) {
        case NXFT_STRING:
            return Text(field.value.text);
        case NXFT_NULL:
            return "<null>";
        case NXFT_BOOL:
            return field.value.boolValue != 0 ? "true" : "false";
        default:
            return std::to_string(field.value.intValue);
    }
}

// The values of `names`, each as "<type>:<text>", through NXGetValues; the
// code alone when it fails.
Strings ValuesOf(NXOBJHDL_HDLS* object, const Strings& names) {
    const ApiStrings apiNames(names);
    const RecordField* values = nullptr;
    const int code = NXGetValues(object, apiNames.data(), apiNames.size(), &values);
    if (code != 0) {
        return {"code " + std::to_string(code)};
    }
    // The records come from a pool the library picks out of a shared ring, not from memory the
    // caller owns. The texts are therefore copied into strings at once, and nothing is released
    // here.
    Strings texts;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The type number is part of the text, so a value of the right content but the wrong type
        // fails the comparison: Cy's age comes out as "3:29", Cy's name as "9:Cy".
        texts.push_back(std::to_string(values[i].type) + ":" + TextOf(values[i]));
    }
    return texts;
}

// "<class> <record id>", or "none".
std::string Described(NXOBJHDL_HDLS* object) {
    // A null handle gets a word of its own, so that a table of cases can expect "no object" in the
    // same column as a found one.
    if (object == nullptr) {
        return "none";
    }
    return Text(NXGetObjectTable(object)) + " " + std::to_string(NXGetRecordID(object));
}

// How the server answers the custom messages.
enum class Messages { kAnswered, kGetValuesRefused, kUnknown };

class ObjectStoreTest : public sqlmwtest::StoreTest,
                        public ::testing::WithParamInterface<Messages> {
  protected:
    // Only the server without custom messages is started with 12. The flag is true just for the
    // refusing server, whose SetUp registers a handler of its own, as ScriptedFindTest does with
    // the same pair of arguments.
    ObjectStoreTest()
        : StoreTest(GetParam() == Messages::kUnknown ? 12 : 13,
                    GetParam() == Messages::kGetValuesRefused) {}

    void SetUp() override {
        StoreTest::SetUp();
        if (GetParam() == Messages::kGetValuesRefused) {
            // The handler answers with an error instead of values. ReadByMessage then returns
            // false with the refusal filled in, and GetFieldValues goes on to the SELECT.
            Engine().RegisterCustom(u"GetValues", [](SQLSocketBuffer&, SQLSocketBuffer&) {
                return standin::Error{standin::kErrorUnknownCustom, 0, u"no GetValues here", {}};
            });
        }
        // Requests sent while the fixture was set up are dropped, so that a test's log begins with
        // its own.
        Standin().Log().Clear();
    }

    // What the server was asked to read values: the custom message, the
    // SELECT by record id, or both.
    Strings ReadRequests() {
        Strings asked;
        for (const std::string& request : Received()) {
            if (request.rfind("custom ", 0) == 0 || request.rfind("prepare SELECT", 0) == 0 ||
                request.rfind("run SELECT", 0) == 0) {
                // Cuts the request at its second space: "run SELECT name ..." has spaces at 3 and
                // 10 and becomes "run SELECT". Without a second space the search gives npos, and
                // substr keeps the whole text.
                asked.push_back(request.substr(0, request.find(' ', request.find(' ') + 1)));
            }
        }
        return asked;
    }
};

INSTANTIATE_TEST_SUITE_P(Servers, ObjectStoreTest,
                         ::testing::Values(Messages::kAnswered, Messages::kGetValuesRefused,
                                           Messages::kUnknown),
                         [](const ::testing::TestParamInfo<Messages>& info) {
                             // The returned texts become part of the test names, so they must
                             // differ from each other and hold only letters, digits and
                             // underscores.
                             switch (info.param) {
                                 case Messages::kAnswered:
                                     return "WithCustomMessages";
                                 case Messages::kGetValuesRefused:
                                     return "RefusingGetValues";
                                 case Messages::kUnknown:
                                     return "WithoutCustomMessages";
                             }
                             return "";
                         });

TEST_P(ObjectStoreTest, ValuesReadAreTheStoresWhicheverWayTheyAreRead) {
    const struct {
        LONG id;
        Strings names;
        Strings values;
    } cases[] = {
        {3, {"name", "age"}, {"9:Cy", "3:29"}},
        // A reference and the record id, a chain through references, a
        // field of a subclass and one that holds nothing.
        {3, {"boss", "id", "boss.name"}, {"11:2", "1:3", "9:Bob"}},
        {4, {"region", "budget", "boss"}, {"9:North", "3:2500", "13:<null>"}},
        {21, {"done", "owner.name"}, {"2:true", "9:Eve"}},
    };
    const Strings select = {"prepare SELECT", "run SELECT"};
    // The expected requests follow the order of attempts in GetFieldValues: the message alone
    // where it is answered, message, prepare and run where it is refused, and prepare and run
    // where the server has no custom messages.
    Strings way = select;
    if (GetParam() == Messages::kAnswered) {
        way = {"custom GetValues"};
    } else if (GetParam() == Messages::kGetValuesRefused) {
        way.insert(way.begin(), "custom GetValues");
    }
    // No class and field list may occur twice in the table, the single reads by NXGetValue
    // included. A repeated list would find its SELECT prepared already and log "run SELECT"
    // without the "prepare SELECT" expected here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        NXOBJHDL_HDLS* object = NXGetObject(root_, c.id);
        ASSERT_NE(object, nullptr);
        // Getting the object asks the server for its class. Clearing the log here leaves only the
        // requests of the read itself.
        Standin().Log().Clear();
        EXPECT_EQ(ValuesOf(object, c.names), c.values);
        EXPECT_EQ(ReadRequests(), way);
        // The single read goes through GetFieldValues as well, with a list of one name, and must
        // give the same type and text as the first value of the list.
        RecordField one{};
        ASSERT_EQ(NXGetValue(object, Api(c.names[0].c_str()), &one), 0);
        EXPECT_EQ(std::to_string(one.type) + ":" + TextOf(one), c.values[0]);
        EXPECT_EQ(NXReleaseObject(object), 0);
    }
}

TEST_P(ObjectStoreTest, AReadThatFailsEveryWayGivesTheSelectsError) {
    NXOBJHDL_HDLS* object = NXGetObject(root_, 3);
    ASSERT_NE(object, nullptr);
    NXErrorISP::ClearHistoryForTesting();
    // The record starts as NXFT_INT, so finding NXFT_NONE afterwards proves that the failed call
    // reset it rather than left it alone.
    RecordField value{NXFT_INT, {}, 0};
    EXPECT_EQ(NXGetValue(object, Api("colour"), &value), standin::kErrorUnknownName);
    EXPECT_EQ(value.type, NXFT_NONE);
    // What the message answered is never reported.
    EXPECT_EQ(NXErrorISP::FindInHistory(standin::kErrorUnknownCustom), nullptr);
    // One unknown name fails the whole list: the caller gets the code and no values, not even that
    // of "name", which the object does have.
    EXPECT_EQ(ValuesOf(object, {"name", "colour"}),
              Strings{"code " + std::to_string(standin::kErrorUnknownName)});
}

TEST_P(ObjectStoreTest, TheSelectOfAFieldListIsPreparedOnce) {
    NXOBJHDL_HDLS* cy = NXGetObject(root_, 3);
    NXOBJHDL_HDLS* eve = NXGetObject(root_, 5);
    ASSERT_EQ(ValuesOf(cy, {"name", "age"}), (Strings{"9:Cy", "3:29"}));
    Standin().Log().Clear();
    ASSERT_EQ(ValuesOf(eve, {"name", "age"}), (Strings{"9:Eve", "3:33"}));
    Strings again = ReadRequests();
    // Cy and Eve are both of class Person, so the second read reuses the prepared SELECT with
    // another record id. A refusal is not remembered: the refusing server is asked with the
    // message again before the SELECT runs.
    const Strings expected = GetParam() == Messages::kAnswered ? Strings{"custom GetValues"}
                             : GetParam() == Messages::kGetValuesRefused
                                 ? Strings{"custom GetValues", "run SELECT"}
                                 : Strings{"run SELECT"};
    EXPECT_EQ(again, expected);
}

// Ada 1, Cy 3 and Eve 5 are people, Bob 2 a manager, Dee 4 a director.
TEST_P(ObjectStoreTest, AConditionFindsTheFirstObjectOfTheLeastDerivedClass) {
    // Class counts before record id. "age > 40 OR name = "Eve"" matches Manager 2 and Person 5,
    // and Person 5 wins because Person is the less derived class. Within one class the lower id
    // comes first, as Person 1 does without a condition.
    const struct {
        const char* className;
        const char* condition;
        std::string found;
    } cases[] = {
        {"Person", nullptr, "Person 1"},
        {"Person", "age > 40", "Manager 2"},
        // The class's own object even when it comes last.
        {"Person", "age > 40 OR name = \"Eve\"", "Person 5"},
        {"Manager", "budget > 2000", "Director 4"},
        {"Manager", nullptr, "Manager 2"},
        {"Person", "boss.name = \"Dee\"", "Person 5"},
        // A word that names no field is a text.
        {"Person", "name = Cy", "Person 3"},
        {"Task", "done = 1 AND effort > 2", "Task 21"},
        {"Person", "age > 99", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " " + (c.condition ? c.condition : "(none)"));
        NXCONDITION_HDLS* condition =
            c.condition != nullptr ? NXMakeNewConditionFromString(Api(c.condition)) : nullptr;
        // A text that failed to parse would give a null handle, and the find would then run
        // without a condition. This stops the test before such a result could pass for a match.
        ASSERT_EQ(condition != nullptr, c.condition != nullptr);
        NXOBJHDL_HDLS* found = NXFindObject(root_, Api(c.className), condition);
        EXPECT_EQ(Described(found), c.found);
        // The handle was taken over, whatever was found.
        EXPECT_EQ(Text(NXGetConditionAsString(condition)), "");
        NXReleaseObject(found);
    }
}

TEST_P(ObjectStoreTest, AnObjectWhoseCursorMovedOnReadsItsOwnValues) {
    const ApiStrings fields({"name"});
    NXCURHDL_HDLS* cursor =
        NXCreateCursor(root_, Api("Person"), fields.data(), fields.size(), Api(""), nullptr);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor);
    // The cursor still stands on this object's row, so ReadFromRow can serve the value from there.
    const std::string first = ValuesOf(object, {"name"}).at(0);
    Standin().Log().Clear();
    ASSERT_EQ(NXGotoNext(cursor), 0);
    NXOBJHDL_HDLS* next = NXGetCurrentObjectPtr(cursor);
    ASSERT_NE(NXGetRecordID(next), NXGetRecordID(object));
    // The cursor's current record id no longer equals the object's, so ReadFromRow declines and
    // the value is read from the server by record id. Taking it from the row would give the next
    // object's name.
    EXPECT_EQ(ValuesOf(object, {"name"}), Strings{first});
    EXPECT_NE(ValuesOf(next, {"name"}), Strings{first});
    NXReleaseCursor(cursor);
}

class ObjectByIdTest : public sqlmwtest::StoreTest {};

TEST_F(ObjectByIdTest, AnObjectByRecordIdCarriesTheClassTheServerNames) {
    const struct {
        LONG id;
        std::string found;
        // The error the server's refusal leaves in the history.
        LONG code;
    } cases[] = {
        {1, "Person 1", 0}, {2, "Manager 2", 0}, {4, "Director 4", 0},
        {20, "Task 20", 0}, {99, "none", 9014},  {0, "none", 9014},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Ids 99 and 0 leave the same code, so without clearing the history the second case could
        // pass on the error of the first.
        NXErrorISP::ClearHistoryForTesting();
        NXOBJHDL_HDLS* object = NXGetObject(root_, c.id);
        EXPECT_EQ(Described(object), c.found);
        if (c.code != 0) {
            EXPECT_NE(NXErrorISP::FindInHistory(c.code), nullptr);
        }
        NXReleaseObject(object);
    }
}

TEST_F(ObjectByIdTest, ATransactionAnotherPartyBeganGetsNoObjectAndAsksNothing) {
    NXTRNHDL_HDLS* managed = NXStartTransaction(root_, 0x40000000, Api("Elsewhere"));
    ASSERT_NE(managed, nullptr);
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("age > 1"));
    // Starting the transaction may itself be logged. Cleared here, the log stays empty only if
    // none of the calls below sends anything.
    Standin().Log().Clear();
    EXPECT_EQ(NXGetObject(managed, 1), nullptr);
    EXPECT_EQ(NXGetNewObject(managed, Api("Person")), nullptr);
    EXPECT_EQ(NXFindObject(managed, Api("Person"), condition), nullptr);
    EXPECT_EQ(NXFindObject(sqlmwtest::Unknown<NXTRNHDL_HDLS>(), Api("Person"), condition), nullptr);
    EXPECT_TRUE(Received().empty());
    // The condition is still the caller's.
    EXPECT_EQ(Text(NXGetConditionAsString(condition)), "age > 1");
    NXReleaseCondition(condition);
}

TEST_F(ObjectByIdTest, AFindThatCannotBeAskedGivesNoObject) {
    NXErrorISP::ClearHistoryForTesting();
    // The catalogue is read first.
    ASSERT_EQ(NXGetClassID(session_, Api("Person")), 1);
    Standin().Log().Clear();
    // A class the catalogue does not know is never named to the server.
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("age > 1"));
    EXPECT_EQ(NXFindObject(root_, Api("Planet"), condition), nullptr);
    EXPECT_EQ(NXFindObject(root_, Api("Person WHERE 1 = 1"), nullptr), nullptr);
    EXPECT_TRUE(Received().empty());
    // The handle is used up although nothing was asked. Only a find refused for its transaction
    // leaves the condition with the caller.
    EXPECT_EQ(Text(NXGetConditionAsString(condition)), "");
    // A field the class lacks is the server's to refuse.
    condition = NXMakeNewConditionFromString(Api("colour = 1"));
    EXPECT_EQ(NXFindObject(root_, Api("Person"), condition), nullptr);
    EXPECT_NE(NXErrorISP::FindInHistory(standin::kErrorUnknownName), nullptr);
    EXPECT_EQ(Text(NXGetConditionAsString(condition)), "");
}

TEST_F(ObjectByIdTest, ADeletedObjectTakesItsHandleWithIt) {
    NXOBJHDL_HDLS* ship = NXGetObject(root_, 22);
    NXOBJHDL_HDLS* again = NXGetObject(root_, 22);
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(NXDestroyObject(ship), 0);
    EXPECT_EQ(NXGetRecordID(ship), -1);
    EXPECT_EQ(NXDestroyObject(ship), -3);
    EXPECT_TRUE(Committed(u"SELECT name FROM Task WHERE id = 22").empty());
    // The other handle's object is gone already: nothing more is deleted,
    // the handle stays, and the server's words say why.
    EXPECT_EQ(NXDestroyObject(again), standin::kErrorNoSuchObject);
    const SQLErrorPtr gone = NXErrorISP::FindInHistory(standin::kErrorNoSuchObject);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->AsString().AsUTF8(), "No object 22 is in the transaction Root");
    // NXDestroyObject gives up the handle only when exactly one object was deleted. Here the count
    // is 0, so RunOnObject asks for the object's class and returns the code of that failed
    // question, and the handle keeps its record id.
    EXPECT_EQ(NXGetRecordID(again), 22);
    EXPECT_EQ(Committed(u"SELECT name FROM Task"), (Strings{"write", "test"}));

    // A row of an SQL statement's result is no object to delete.
    NXCURHDL_HDLS* cursor = nullptr;
    NXSQLSTMTHDL_HDLS* statement =
        NXSQLExecuteRequest(root_, Api("SELECT name FROM Task"), &cursor, nullptr);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    NXOBJHDL_HDLS* row = NXGetCurrentObjectPtr(cursor);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Text(NXGetObjectTable(row)), "");
    // A statement row is refused before any DELETE is prepared, so the table below must be
    // unchanged.
    EXPECT_EQ(NXDestroyObject(row), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(Committed(u"SELECT name FROM Task"), (Strings{"write", "test"}));
    NXSQLReleaseStmt(statement);
}

// A server whose "FindObject" answers what a test scripts.
class ScriptedFindTest : public sqlmwtest::StoreTest {
  protected:
    ScriptedFindTest() : StoreTest(13, true) {}

    void Answer(LONG recordId, LONG classId, LONG refusal = 0) {
        Engine().RegisterCustom(u"FindObject", [this, recordId, classId, refusal](
                                                   SQLSocketBuffer& in, SQLSocketBuffer& out) {
            KCString transaction;
            KCString className;
            KCString native;
            in >> transaction >> className >> native;
            // Recorded before the refusal is decided, so that a refused find also shows what it
            // sent.
            natives_.push_back(native.AsUTF8());
            if (refusal != 0) {
                return standin::Error{refusal, 0, u"refused", {}};
            }
            out << recordId << classId;
            return standin::Error{};
        });
    }

    Strings natives_;
};

TEST_F(ScriptedFindTest, TheServersAnswerDecidesAndAnUnknownClassGivesNoHandle) {
    const struct {
        const char* what;
        LONG recordId;
        LONG classId;
        LONG refusal;
        std::string found;
        // The error the history holds afterwards; 0 for none.
        LONG recorded;
    } cases[] = {
        {"an object", 3, 1, 0, "Person 3", 0},
        {"none", 0, 0, 0, "none", 0},
        {"a class the catalogue does not know", 3, 77, 0, "none", NXRC_UNDEFINED_ERROR},
        {"a refusal", 0, 0, 4242, "none", 4242},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NXErrorISP::ClearHistoryForTesting();
        natives_.clear();
        Answer(c.recordId, c.classId, c.refusal);
        // The find takes the new condition over, so the test keeps no handle to release.
        NXOBJHDL_HDLS* found =
            NXFindObject(root_, Api("Person"), NXMakeNewConditionFromString(Api("age = 29")));
        EXPECT_EQ(Described(found), c.found);
        // Comparing the whole list with one entry also proves that each find asks exactly once,
        // with no second try after a refusal or an unknown class.
        EXPECT_EQ(natives_, Strings{"@@3@age@3@2@29@0@"});
        if (c.recorded != 0) {
            EXPECT_NE(NXErrorISP::FindInHistory(c.recorded), nullptr);
        } else {
            EXPECT_EQ(NXErrorISP::FindInHistory(NXRC_UNDEFINED_ERROR), nullptr);
        }
        NXReleaseObject(found);
    }
}

}  // namespace
