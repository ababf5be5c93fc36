// Object handles of cursor rows and new objects through the client API
// against the stand-in: where their values are read from, and the writes
// with the class's UPDATE and with texts for paths through references.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "NXApi.h"
#include "SQLSocketBuffer.h"
#include "SQLWire.h"
#include "testing/CursorFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::ApiStrings;
using sqlmwtest::LongValue;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

// Each test starts with a cursor on the first of three tasks, whose rows carry name and effort but
// not owner. The engine serves statements by their text, so a test that needs a further statement
// or message registers it first.
class ObjectTest : public sqlmwtest::CursorTest {
  protected:
    void SetUp() override {
        CursorTest::SetUp();
        ServeTaskCursor({"name", "effort"});
        // These two column lists are the SELECTs by record id that the tests fall back on: one for
        // name alone, one for name and owner. Reading another set of fields by id needs its own
        // registration.
        ServeTaskById({"name"});
        ServeTaskById({"name", "owner"});
        ids_ = AddTasks(3);
        cursor_ = OpenTasks({"name", "effort"});
        ASSERT_NE(cursor_, nullptr) << NXGetLastCursorError();
        ASSERT_EQ(NXGotoFirst(cursor_), 0);
    }

    // Answers "GetValues" from the table, or with `refusal` when it is set;
    // each request's names are noted.
    void ServeGetValues(LONG refusal = 0) {
        // The handler captures this and appends to asked_, so a test that wants to see one call's
        // requests clears asked_ first or makes no earlier call.
        Engine().RegisterCustom(u"GetValues",
                                [this, refusal](SQLSocketBuffer& in, SQLSocketBuffer& out) {
                                    KCString transaction;
                                    LONG id = 0;
                                    ULONG count = 0;
                                    in >> transaction >> id >> count;
                                    Strings names;
                                    // The check of in.ok() ends the loop on a message that is
                                    // shorter than its count says.
                                    for (ULONG i = 0; i < count && in.ok(); ++i) {
                                        KCString name;
                                        in >> name;
                                        names.push_back(name.AsUTF8());
                                    }
                                    // Noted before the refusal is answered, so a refused request
                                    // still counts as asked.
                                    asked_.push_back(names);
                                    if (refusal != 0) {
                                        return standin::Error{refusal, 0, KCString(u"refused"), {}};
                                    }
                                    for (const std::string& name : names) {
                                        // Each value is preceded by a LONG of its own, 0 here, and
                                        // the values follow in the order in which the names were
                                        // asked.
                                        out << LONG{0};
                                        StreamSQLValueWiKind(out, table_.Get(id, name));
                                    }
                                    return standin::Error{};
                                });
    }

    // Each value as text; "<null>" for a null.
    static std::string TextOf(const RecordField& field) {
        switch (field.type) {
            case NXFT_STRING:
                return Text(field.value.text);
            case NXFT_NULL:
                return "<null>";
            default:
                // Types other than text and null are read through the intValue member of the
                // union, so this suits fields whose value fits there, such as effort or owner.
                return std::to_string(field.value.intValue);
        }
    }

    std::string ValueOf(NXOBJHDL_HDLS* object, const char* name) {
        RecordField field{};
        const int code = NXGetValue(object, Api(name), &field);
        // A failure comes back as text, for example "code -3", so a comparison with an expected
        // value fails with the code in its message.
        return code == 0 ? TextOf(field) : "code " + std::to_string(code);
    }

    // The texts of the executions since the log was last cleared.
    Strings Executed() {
        Strings texts;
        // Requests with code 10 are the ones counted here; "GetValues" messages do not show up
        // among them and are followed through asked_ instead.
        for (const standin::Request& request : Standin().Log().Requests(10)) {
            texts.push_back(request.text.AsUTF8());
        }
        return texts;
    }

    // The Set_ flags of the last UPDATE, by field, as "1" or "0".
    std::map<std::string, std::string> SetFlags() {
        std::map<std::string, std::string> flags;
        for (const standin::Request& request : Standin().Log().Requests(10)) {
            // A result of 0 from rfind with start 0 means that the text begins with "UPDATE";
            // SELECTs in the log are passed over.
            if (request.text.AsUTF8().rfind("UPDATE", 0) != 0) {
                continue;
            }
            // Starting afresh at each UPDATE leaves the flags of the last one. With no UPDATE in
            // the log the map is empty, and looking up a field gives "", which matches neither "1"
            // nor "0".
            flags.clear();
            for (const standin::BoundParam& param : request.params) {
                const std::string name = param.name.AsUTF8();
                if (name.rfind("Set_", 0) == 0) {
                    // The four characters of "Set_" are cut off, so the parameter Set_name is
                    // filed under name.
                    flags[name.substr(4)] = param.value.AsString(nullptr).AsUTF8();
                }
            }
        }
        return flags;
    }

    std::vector<LONG> ids_;
    NXCURHDL_HDLS* cursor_ = nullptr;
    std::vector<Strings> asked_;
};

TEST_F(ObjectTest, AnObjectOnItsCursorsRowReadsTheRowWithoutAskingTheServer) {
    NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor_);
    ASSERT_NE(object, nullptr);
    // Cleared after the object is made, so that the check at the end covers the reads alone.
    Standin().Log().Clear();
    EXPECT_EQ(ValueOf(object, "name"), "task-0");
    // The names are in the reverse of the cursor's column order: values must come back by the
    // order asked, effort first, not by their place in the row.
    const ApiStrings names({"effort", "name"});
    const RecordField* values = nullptr;
    ASSERT_EQ(NXGetValues(object, names.data(), names.size(), &values), 0);
    EXPECT_EQ(TextOf(values[0]), "0");
    EXPECT_EQ(TextOf(values[1]), "task-0");
    EXPECT_TRUE(Standin().Log().Requests().empty());
}

TEST_F(ObjectTest, AnObjectWhoseCursorMovedOnReadsItsOwnValuesNeverTheNewRows) {
    struct Case {
        const char* what;
        bool serverHasMessage;
        // What the server was asked.
        Strings executed;
        std::vector<Strings> asked;
    };
    // The whole text is compared, so a change to the way the client builds its SELECT by record id
    // has to be made here as well.
    const std::string select =
        "SELECT name, id AS NXIdField FROM {:TrnName}.Task AS NXCursorClass WHERE TRUE AND (id "
        "= :ObjID)";
    // The order matters: the second case relies on the Clear at the end of the first round, which
    // takes the "GetValues" handler away and leaves the client with the SELECT.
    const Case cases[] = {
        {"the server's message", true, {}, {{"name"}}},
        {"a SELECT by record id", false, {select}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.serverHasMessage) {
            ServeGetValues();
        }
        // The round before left the cursor on the second row, so it goes back to task-0 before the
        // object is taken.
        ASSERT_EQ(NXGotoFirst(cursor_), 0);
        NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor_);
        ASSERT_EQ(NXGotoNext(cursor_), 0);
        asked_.clear();
        Standin().Log().Clear();
        EXPECT_EQ(ValueOf(object, "name"), "task-0");
        EXPECT_EQ(Executed(), c.executed);
        EXPECT_EQ(asked_, c.asked);
        NXReleaseObject(object);
        // Clearing the engine drops the SELECT by id along with the message handler, so it is
        // served again for the next round.
        Engine().Clear();
        ServeTaskById({"name"});
    }
}

TEST_F(ObjectTest, ANameThatIsNoColumnOfTheRowHasEveryValueReadFromTheServer) {
    ServeGetValues();
    // The value is put in the table after the cursor was opened, and owner is not among its
    // columns, so 77 can come from the server alone.
    table_.Update(ids_[0], "owner", LongValue(77));
    NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor_);
    const ApiStrings names({"name", "owner"});
    const RecordField* values = nullptr;
    ASSERT_EQ(NXGetValues(object, names.data(), names.size(), &values), 0);
    EXPECT_EQ(TextOf(values[0]), "task-0");
    EXPECT_EQ(TextOf(values[1]), "77");
    // One request carries both names, though the row has name: a set of values is not put together
    // from the row and the server.
    EXPECT_EQ(asked_, (std::vector<Strings>{{"name", "owner"}}));
}

TEST_F(ObjectTest, AMessageTheServerRefusesIsFollowedByTheSelectAndNeverReported) {
    ServeGetValues(5555);
    table_.Update(ids_[1], "owner", LongValue(12));
    ASSERT_EQ(NXGotoNext(cursor_), 0);
    NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor_);
    const ApiStrings names({"name", "owner"});
    const RecordField* values = nullptr;
    ASSERT_EQ(NXGetValues(object, names.data(), names.size(), &values), 0);
    EXPECT_EQ(TextOf(values[1]), "12");
    // The one noted request shows that the message was tried before the SELECT that found 12.
    EXPECT_EQ(asked_.size(), 1u);
    // An object the server no longer has: the SELECT finds nothing, and the
    // server's answer to the message is the reason given, not an undefined
    // error.
    ASSERT_TRUE(table_.Remove(ids_[1]));
    // A pointer that is not null and is not read through, so that the null check below proves that
    // the failing call reset it.
    values = reinterpret_cast<const RecordField*>(this);
    EXPECT_EQ(NXGetValues(object, names.data(), names.size(), &values), 5555);
    EXPECT_EQ(values, nullptr);
}

TEST_F(ObjectTest, ANewObjectIsMadeOnTheServerInItsTransaction) {
    NXOBJHDL_HDLS* object = NXGetNewObject(root_, Api("Milestone"));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(table_.Has(NXGetRecordID(object)));
    EXPECT_EQ(Text(NXGetObjectTable(object)), "Milestone");

    NXTRNHDL_HDLS* elsewhere = NXStartTransaction(root_, 0x40000000, Api("Elsewhere"));
    // Cleared after the transaction is started, so its own traffic is not counted. The three calls
    // that follow must each be refused by the client without a request.
    Standin().Log().Clear();
    EXPECT_EQ(NXGetNewObject(root_, Api("Planet")), nullptr);
    EXPECT_EQ(NXGetNewObject(elsewhere, Api("Task")), nullptr);
    EXPECT_EQ(NXGetNewObject(sqlmwtest::Unknown<NXTRNHDL_HDLS>(), Api("Task")), nullptr);
    EXPECT_TRUE(Standin().Log().Requests().empty());
}

TEST_F(ObjectTest, TheClassUpdateChangesExactlyTheFieldsGiven) {
    NXOBJHDL_HDLS* object = NXGetNewObject(root_, Api("Task"));
    ASSERT_NE(object, nullptr);
    const LONG id = NXGetRecordID(object);
    const RecordField name{NXFT_STRING, {.text = Api("write")}, 0};
    const RecordField effort{NXFT_INT, {.intValue = 3}, 0};
    ASSERT_EQ(NXSetValue(object, Api("name"), &name), 0);
    // The UPDATE names every field of the class and carries a flag for each: 1 writes the field, 0
    // leaves it as it is.
    EXPECT_EQ(SetFlags()["name"], "1");
    EXPECT_EQ(SetFlags()["effort"], "0");
    ASSERT_EQ(NXSetValue(object, Api("effort"), &effort), 0);
    // The flag of the earlier call was reset.
    EXPECT_EQ(SetFlags()["name"], "0");
    EXPECT_EQ(SetFlags()["effort"], "1");
    // The name written first is still there after the second UPDATE, which ran with its flag at 0.
    EXPECT_EQ(table_.Get(id, "name").AsString(nullptr), u"write");
    EXPECT_EQ(table_.Get(id, "effort").AsString(nullptr), u"3");

    const RecordFieldEx both[] = {{Api("name"), NXFT_STRING, {.text = Api("plan")}, 0},
                                  {Api("done"), NXFT_BOOL, {.boolValue = 1}, 0}};
    Standin().Log().Clear();
    ASSERT_EQ(NXSetValues(object, both, 2), 0);
    // Two fields go out in one execution, not one for each.
    EXPECT_EQ(Executed().size(), 1u);
    EXPECT_EQ(SetFlags(), (std::map<std::string, std::string>{
                              {"done", "1"}, {"effort", "0"}, {"name", "1"}, {"owner", "0"}}));

    Standin().Log().Clear();
    // No values at all is a success that sends nothing; a null array with a count above 0 is
    // refused instead, as AMissingOutParameterIsRefused checks.
    EXPECT_EQ(NXSetValues(object, nullptr, 0), 0);
    EXPECT_TRUE(Executed().empty());
    // An object the server no longer has changes nothing.
    ASSERT_TRUE(table_.Remove(id));
    EXPECT_EQ(NXSetValue(object, Api("name"), &name), NXRC_UNDEFINED_ERROR);
}

TEST_F(ObjectTest, AFieldBehindReferencesIsWrittenByATextOfItsOwnBeforeThePlainFields) {
    const LONG owner = table_.Add(sqlmwtest::kPersonClass, {});
    table_.Update(ids_[0], "owner", LongValue(owner));
    const std::string path =
        "UPDATE Person SET age = 7 WHERE id = (SELECT [owner].id FROM Task "
        "WHERE id = " +
        std::to_string(ids_[0]) + "); ";
    standin::Statement pathUpdate;
    // The handler changes the person's row itself, since the text is matched as a whole and not
    // interpreted. Its row count tells the client whether the path led to an object.
    pathUpdate.handler = [this, owner](const standin::Call&) {
        standin::Reply reply;
        reply.rowsAffected = table_.Update(owner, "age", LongValue(7)) ? 1 : 0;
        return reply;
    };
    Engine().Register(KCString::FromUTF8(path), pathUpdate);
    standin::Statement noObject;
    // A count of 0 stands for a path that leads to no object; the last of the refused cases below
    // runs into it.
    noObject.reply.rowsAffected = 0;
    Engine().RegisterPattern("UPDATE Person SET name = .*", noObject);
    NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor_);
    // The plain field is given first on purpose, so that the order of the runs cannot simply
    // follow the order of the values.
    const RecordFieldEx values[] = {{Api("name"), NXFT_STRING, {.text = Api("first")}, 0},
                                    {Api("owner.age"), NXFT_INT, {.intValue = 7}, 0}};
    Standin().Log().Clear();
    ASSERT_EQ(NXSetValues(object, values, 2), 0);
    // The path's text runs first, then the class's UPDATE.
    Strings runs;
    for (const standin::Request& request : Standin().Log().Requests()) {
        if (request.code == 7 || request.code == 10) {
            // The first 26 characters are enough to tell the two apart: "UPDATE {:TrnName}.Task
            // SET" is exactly that long.
            runs.push_back(request.text.AsUTF8().substr(0, 26));
        }
    }
    EXPECT_EQ(runs, (Strings{path.substr(0, 26), "UPDATE {:TrnName}.Task SET"}));
    EXPECT_EQ(table_.Get(owner, "age").AsString(nullptr), u"7");
    EXPECT_EQ(table_.Get(ids_[0], "name").AsString(nullptr), u"first");

    struct Case {
        const char* what;
        RecordFieldEx value;
    };
    const Case refused[] = {
        {"a name with a blank, no field and no path",
         {Api("no such"), NXFT_INT, {.intValue = 1}, 0}},
        {"a path to no field", {Api("owner.colour"), NXFT_INT, {.intValue = 1}, 0}},
        {"a text for a number that is no number",
         {Api("owner.age"), NXFT_STRING, {.text = Api("1); DELETE FROM Person; (")}, 0}},
        {"a path that changes no object", {Api("owner.name"), NXFT_STRING, {.text = Api("x")}, 0}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Standin().Log().Clear();
        // Each refused value travels with a valid name. Were the plain fields written before the
        // paths are settled, the task would be called "second" although the call failed.
        const RecordFieldEx both[] = {{Api("name"), NXFT_STRING, {.text = Api("second")}, 0},
                                      c.value};
        EXPECT_EQ(NXSetValues(object, both, 2), NXRC_UNDEFINED_ERROR);
        // Nothing of the plain fields was written.
        EXPECT_EQ(table_.Get(ids_[0], "name").AsString(nullptr), u"first");
    }
}

TEST_F(ObjectTest, WritingCutsTheObjectFromItsRow) {
    NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor_);
    const RecordField name{NXFT_STRING, {.text = Api("renamed")}, 0};
    ASSERT_EQ(NXSetValue(object, Api("name"), &name), 0);
    Standin().Log().Clear();
    // The row still shows the old name; the object reads the new one.
    EXPECT_EQ(ValueOf(object, "name"), "renamed");
    // The one execution is the SELECT by record id, as this test serves no "GetValues" message.
    EXPECT_EQ(Executed().size(), 1u);
}

TEST_F(ObjectTest, AnObjectKeepsTheCallersWordUntilItGoes) {
    NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor_);
    EXPECT_EQ(NXObjectGetUserData(object), 0u);
    // The address of the test serves as a word that is surely not 0, the value read before one is
    // set.
    const UserWord word = reinterpret_cast<UserWord>(this);
    NXObjectSetUserData(object, word);
    EXPECT_EQ(NXObjectGetUserData(object), word);
    EXPECT_EQ(NXReleaseObject(object), 0);
    EXPECT_EQ(NXObjectGetUserData(object), 0u);
    // The released handle is used again on purpose: each call has to find it unknown and give its
    // own answer for that, -3, 0, -1 or an empty text.
    EXPECT_EQ(NXReleaseObject(object), -3);
    // The type starts as NXFT_INT so that the change to NXFT_NONE shows that the failed read
    // resets the field.
    RecordField field{NXFT_INT, {}, 0};
    EXPECT_EQ(NXGetValue(object, Api("name"), &field), -3);
    EXPECT_EQ(field.type, NXFT_NONE);
    EXPECT_EQ(NXGetRecordID(object), -1);
    EXPECT_EQ(Text(NXGetObjectTable(object)), "");
}

TEST_F(ObjectTest, AMissingOutParameterIsRefused) {
    NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor_);
    EXPECT_EQ(NXGetValue(object, Api("name"), nullptr), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXSetValue(object, Api("name"), nullptr), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(NXSetValues(object, nullptr, 2), NXRC_UNDEFINED_ERROR);
    // Nor are values read without a place for them.
    const ApiStrings names({"name"});
    EXPECT_EQ(NXGetValues(object, names.data(), names.size(), nullptr), NXRC_UNDEFINED_ERROR);
}

}  // namespace
