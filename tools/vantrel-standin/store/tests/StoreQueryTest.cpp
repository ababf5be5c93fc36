// Statements of the dialect run against a small store: what they answer
// (descendants included, paths and links followed, sort and distinct modes,
// the condition forms), what they change, and what they refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "KCBlob.h"
#include "ObjectStore.h"
#include "StandinErrors.h"
#include "StoreTesting.h"

namespace {

using standin::BoundParam;
using standin::Reply;
using standin::store::ObjectStore;
using storetest::kSession;
using storetest::Long;
using storetest::Param;
using storetest::Query;
using storetest::Text;
using Rows = std::vector<std::string>;

// Each test here sends statement text to a small in-memory-style fixture store through one of two
// helpers: Query, where the rows are what matters, and Send, where the error code or the count of
// affected rows matters too. Rows come back as text with the columns joined by bars, so an
// expected answer can be written as a plain string. The framework builds a new fixture, and with
// it a new store, for each test, so a test may change or delete objects without another test
// seeing it. Within one test the statements share the store, and their order matters as soon as
// one of them writes.
class StoreQueryTest : public ::testing::Test {
  protected:
    std::shared_ptr<ObjectStore> store_ = storetest::StoreOf(storetest::kSmallSchema);
};

// The cases only read, so they can share one store and be reordered or extended freely.
TEST_F(StoreQueryTest, QueriesAnswerTheObjectsTheyName) {
    struct Case {
        // Printed when a case fails, since the loop over the table has no other way to tell which
        // case it was.
        const char* what;
        const char16_t* text;
        std::vector<BoundParam> params;
        // Compared as a whole, so both the number of rows and their order count. Each case that
        // expects more than one row therefore has an ORDER BY; a new one needs it too.
        Rows rows;
    };
    // The expected rows follow from the same few objects, so the cases can be checked against one
    // another. Task 21 is "test", owned by Eve, whose boss is Dee; hence the path Task.owner.boss
    // from 21 answers Dee. In a path query SQLIndexChain1.id is the id of the object the path
    // starts from, not of the object it answers. In distinct mode each MIN is taken separately:
    // the row "1|fix|4|20" pairs the title "fix" with the id 20, which belongs to "write".
    const Case cases[] = {
        {"a class includes its descendants",
         u"SELECT name FROM Person ORDER BY name",
         {},
         {"Ada", "Bob", "Cy", "Dee", "Eve"}},
        {"a descendant alone",
         u"SELECT name, budget FROM Manager ORDER BY name",
         {},
         {"Bob|1000", "Dee|2500.5"}},
        {"a parameter, the class column, a descending order",
         u"SELECT name, cls AS c FROM {:TrnName}.Person AS NXCursorClass WHERE [age] > :A ORDER "
         u"BY age DESC",
         {Long(u"A", 35), Text(u"TrnName", u"Root")},
         {"Dee|2", "Bob|2", "Ada|1"}},
        {"a child cursor over a link",
         u"SELECT title FROM {:TrnName}.Project.tasks AS NXCursorClass WHERE TRUE AND "
         u"SQLIndexChain1.id=:ParentObjID ORDER BY title DESC",
         {Text(u"TrnName", u"Root"), Long(u"ParentObjID", 10)},
         {"write", "test", "fix"}},
        {"a child cursor over an NN link",
         u"SELECT name FROM {:TrnName}.Project.members AS NXCursorClass WHERE TRUE AND "
         u"SQLIndexChain1.id=:ParentObjID ORDER BY name",
         {Text(u"TrnName", u"Root"), Long(u"ParentObjID", 11)},
         {"Bob", "Cy"}},
        {"a path through references",
         u"SELECT name FROM Task.owner.boss AS NXCursorClass WHERE SQLIndexChain1.id = 21",
         {},
         {"Dee"}},
        {"a path that continues in a descendant class",
         u"SELECT name FROM Project.members.[<Manager>] WHERE SQLIndexChain1.id = 11",
         {},
         {"Bob"}},
        {"fields behind references, one a reference without an object",
         u"SELECT title, owner.name, owner.boss.name FROM Task ORDER BY title",
         {},
         {"fix|Eve|Dee", "plan|Bob|Ada", "ship|Cy|Bob", "test|Eve|Dee", "write|Cy|Bob"}},
        {"a field of a descendant class in a condition",
         u"SELECT name FROM Person WHERE [<Manager>].[budget] > 2000",
         {},
         {"Dee"}},
        {"distinct mode: one row per distinct field, MIN of the others",
         u"SELECT [state] AS \"state\", CAST(MIN([title]) AS 14) AS \"title\", CAST(MIN(cls) AS 2) "
         u"AS NXClsField, CAST(MIN(id) AS 4) AS NXIdField FROM Task AS NXCursorClass WHERE TRUE "
         u"GROUP BY [state] ORDER BY MIN([state])",
         {},
         {"1|fix|4|20", "2|plan|4|21"}},
        {"a count over a link, for each object",
         u"SELECT title, (SELECT CAST(COUNT(*) AS 5) FROM Project.tasks) AS n FROM Project ORDER "
         u"BY title",
         {},
         {"Apollo|3", "Borealis|2"}},
        {"an EXISTS over a link with a condition",
         u"SELECT name FROM Person WHERE EXISTS (SELECT id FROM Person.tasks WHERE [state]=2) "
         u"ORDER BY name",
         {},
         {"Bob", "Eve"}},
        {"a pattern that compares letter case",
         u"SELECT name FROM Person WHERE [name] LIKE BINCMP('%e%') ORDER BY name",
         {},
         {"Dee", "Eve"}},
        {"a plain LIKE ignores letter case",
         u"SELECT name FROM Person WHERE [name] LIKE 'e%'",
         {},
         {"Eve"}},
        {"a date constant",
         u"SELECT title FROM Task WHERE [due] >= TO_DATE(\"2024-02-01 00:00:00\") "
         u"ORDER BY title",
         {},
         {"test", "write"}},
        {"a date parameter given as text",
         u"SELECT title FROM Task WHERE [due] < :D ORDER BY title",
         {Text(u"D", u"2024-02-01 00:00:00")},
         {"plan"}},
        {"an enumeration's text",
         u"SELECT title, EnumAsText([state]) FROM Task WHERE id = 21",
         {},
         {"test|Done"}},
        {"a duration's text",
         u"SELECT DurationAsText([effort], '[%d day(s) ][%h hour(s) ][%m minute(s) ][%s "
         u"second(s)]') FROM Task WHERE id = 21",
         {},
         {"1 day(s) 1 hour(s) 1 minute(s) 1 second(s)"}},
        {"a reference without an object reads as 0",
         u"SELECT name FROM Person WHERE [boss] = 0",
         {},
         {"Ada"}},
        {"TOP", u"SELECT TOP 2 name FROM Person ORDER BY age DESC", {}, {"Dee", "Bob"}},
        {"GROUP BY with a count",
         u"SELECT [owner].[name] AS o, COUNT(*) AS n FROM Task GROUP BY [owner] ORDER BY o",
         {},
         {"Bob|1", "Cy|2", "Eve|2"}},
        {"IN over a subquery",
         u"SELECT title FROM Task WHERE [owner] IN (SELECT id FROM Manager)",
         {},
         {"plan"}},
        {"a flag as a condition",
         u"SELECT title FROM Task WHERE NOT [done] ORDER BY title",
         {},
         {"fix", "ship", "write"}},
        {"the class of an object by its id",
         u"CALL GetClassNameFromObjID( ObjID: :ObjID, TrnName: :TrnName )",
         {Long(u"ObjID", 4), Text(u"TrnName", u"Root")},
         {"Manager"}},
        {"a procedure's rows read as a table",
         u"SELECT className, fieldName FROM (CALL ListFields()) WHERE fk_RefClassName = 'Project' "
         u"ORDER BY className",
         {},
         {"Membership|project", "Task|project"}},
        {"a procedure's rows with an argument, under an alias",
         u"SELECT f.fieldName, f.isRequired FROM (CALL ListFields( ClassName: :C )) AS f",
         {Text(u"C", u"Manager")},
         {"budget|0"}},
        {"a procedure's rows in a condition on another's",
         u"SELECT ClassName AS NNClassName, FieldName, FK_RefClassName FROM (CALL ListFields()) "
         u"WHERE ClassName IN (SELECT ClassName FROM (CALL ListClasses()) WHERE IsNN) AND "
         u"FK_RefClassName <> '' ORDER BY FieldName",
         {},
         {"Membership|person|Person", "Membership|project|Project"}},
        {"a bare expression", u"1+1", {}, {"2"}},
    };
    for (const Case& c : cases) {
        // A case that fails does not stop the loop, so one run reports every case that differs.
        EXPECT_EQ(Query(*store_, kSession, c.text, c.params), c.rows) << c.what;
    }
}

// The steps build on one another: the new task gets its owner before the people are deleted, and
// the deletion comes last because it takes away objects the earlier steps name.
TEST_F(StoreQueryTest, ObjectsAreMadeChangedAndDeleted) {
    // An INSERT wrapped in a SELECT answers the id of the new object as a row, which is how the
    // test learns which object to change next.
    const Reply made = storetest::Send(*store_, kSession, u"SELECT (INSERT INTO {:TrnName}.Task)",
                                       {Text(u"TrnName", u"Root")});
    ASSERT_FALSE(made.error.IsSet()) << made.error.text.AsUTF8();
    // The caller describes the columns to decode the reply with: here a single LONG, the new id.
    const Rows id = storetest::RowsOf(made, {{u"id", SQLValueI::LONG, standin::kColumnID}});
    // Stops the test before id[0] is read from an empty answer.
    ASSERT_EQ(id.size(), 1u);
    const LONG task = std::stol(id[0]);
    // A new id has to lie above 33, so it cannot be one of the ids the tests name for existing
    // objects, such as 4, 11 or 21.
    EXPECT_GT(task, 33);
    // A new object holds its fields' defaults.
    EXPECT_EQ(Query(*store_, kSession, u"SELECT state, title FROM Task WHERE id = :Id",
                    {Long(u"Id", task)}),
              Rows{"1|NULL"});

    // The parameter in parentheses after a field is its flag: true writes the value, false leaves
    // the field as it is. One text can thus serve any selection of fields, with a value bound for
    // each field whether or not it is written.
    const std::u16string update =
        u"UPDATE {:TrnName}.Task SET [title] (:Set_title) = :Val_title, [owner] (:Set_owner) = "
        u":Val_owner WHERE id = :ObjID";
    // Writes the title alone. The owner's value 0 is bound but its flag is false.
    Reply changed =
        storetest::Send(*store_, kSession, update,
                        {Text(u"TrnName", u"Root"), storetest::Flag(u"Set_title", true),
                         Text(u"Val_title", u"review"), storetest::Flag(u"Set_owner", false),
                         Long(u"Val_owner", 0), Long(u"ObjID", task)});
    ASSERT_FALSE(changed.error.IsSet()) << changed.error.text.AsUTF8();
    // An object counts as affected once, however many of its fields the text names.
    EXPECT_EQ(changed.rowsAffected, 1u);
    // The same text with the flags swapped, so that a flag that was not obeyed would show: the
    // title would become "ignored".
    changed = storetest::Send(*store_, kSession, update,
                              {Text(u"TrnName", u"Root"), storetest::Flag(u"Set_title", false),
                               Text(u"Val_title", u"ignored"), storetest::Flag(u"Set_owner", true),
                               Long(u"Val_owner", 4), Long(u"ObjID", task)});
    ASSERT_FALSE(changed.error.IsSet()) << changed.error.text.AsUTF8();
    // The title comes from the first update and the owner from the second, so neither update
    // touched the field it was told to leave.
    EXPECT_EQ(Query(*store_, kSession, u"SELECT title, owner.name FROM Task WHERE id = :Id",
                    {Long(u"Id", task)}),
              Rows{"review|Dee"});

    // A link is an object of its link class.
    const Reply linked = storetest::Send(
        *store_, kSession,
        u"INSERT INTO {:TrnName}.Membership (project, person) VALUES (:Project_id, :Person_id)",
        {Text(u"TrnName", u"Root"), Long(u"Project_id", 11), Long(u"Person_id", 5)});
    ASSERT_FALSE(linked.error.IsSet()) << linked.error.text.AsUTF8();
    EXPECT_EQ(linked.rowsAffected, 1u);
    // Project 11 had Bob and Cy as members; the inserted link to person 5 adds Eve, and the path
    // over the link class finds her at once.
    EXPECT_EQ(Query(*store_, kSession,
                    u"SELECT name FROM Project.members WHERE SQLIndexChain1.id = 11 ORDER BY name"),
              (Rows{"Bob", "Cy", "Eve"}));
    const Reply unlinked = storetest::Send(
        *store_, kSession,
        u"DELETE FROM {:TrnName}.Membership WHERE project=:Project_id AND person=:Person_id",
        {Text(u"TrnName", u"Root"), Long(u"Project_id", 11), Long(u"Person_id", 5)});
    // The two ends together pick out exactly the link made above, leaving those to Bob and Cy in
    // place.
    EXPECT_EQ(unlinked.rowsAffected, 1u);

    // The mass deletion of a class takes its descendants along.
    const Reply gone =
        storetest::Send(*store_, kSession, u"DELETE FROM {'Root'}.Person WHERE [age] > 40");
    // Bob and Dee, both of class Manager, are deleted through a statement that names Person. Dee
    // goes although the new task has her as its owner and Eve has her as boss: being referred to
    // does not hold a deletion back.
    EXPECT_EQ(gone.rowsAffected, 2u);
    EXPECT_EQ(Query(*store_, kSession, u"SELECT name FROM Person ORDER BY name"),
              (Rows{"Ada", "Cy", "Eve"}));
}

// The record id and the class id are listed as fields, and never written.
TEST_F(StoreQueryTest, RecordIdAndClassIdAreListedAsFieldsButNeverWritten) {
    const std::u16string listFields =
        u"CALL ListFields( ClassName: :ClassName, RootTrnName: :RootTrnName )";
    // Cuts the listing down to class and field name, for the checks that care about which fields
    // are listed and not about their properties.
    auto fieldsOf = [&](ObjectStore& store, const char16_t* cls) {
        Rows names;
        for (const std::string& row : Query(store, kSession, listFields,
                                            {Text(u"ClassName", cls), Text(u"RootTrnName", u"")})) {
            // The inner find gives the first bar and the outer one the second, and the row is cut
            // before that. For "Person|id|1|0" the bars are at 6 and 9, which leaves "Person|id".
            names.push_back(row.substr(0, row.find('|', row.find('|') + 1)));
        }
        return names;
    };
    // The top of a hierarchy lists them first, of the schema's record-id
    // type and its first plain integer type, built in and read only.
    const Rows person = Query(*store_, kSession, listFields,
                              {Text(u"ClassName", u"Person"), Text(u"RootTrnName", u"")});
    // Guards the two indexed reads that follow.
    ASSERT_GE(person.size(), 2u);
    EXPECT_EQ(person[0], "Person|id|1|0|0|0|1|0|0|0|1|1|||");
    EXPECT_EQ(person[1], "Person|cls|3|0|0|0|1|0|0|0|1|1|||");
    // A descendant class lists just the field it adds: neither the two built-in fields nor those
    // inherited from Person are repeated.
    EXPECT_EQ(fieldsOf(*store_, u"Manager"), Rows{"Manager|budget"});
    // A schema without such types lists neither.
    const auto plain = storetest::StoreOf(
        "database D\ntype 2 Text KCSTRING\n"
        "class 1 A\n    field t Text\nend\n");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(fieldsOf(*plain, u"A"), Rows{"A|t"});

    // An update that names every field of the class names them too, with
    // flags that leave them as they are; one that asks for them to be
    // written is refused and writes nothing, as is one that names them
    // without a flag.
    const std::u16string every =
        u"UPDATE {:TrnName}.Person SET [id] (:Set_id) = :Val_id, [cls] (:Set_cls) = :Val_cls, "
        u"[name] (:Set_name) = :Val_name WHERE id = :ObjID";
    // Sends the update with the two flags as given. The values 99 and 2 differ from the stored 1
    // and 1, and the name is always flagged for writing, so a refused update that still wrote
    // something would be visible. The name also differs by outcome: "Ada X." goes with the
    // requests that must be refused, "Ada L." with the one that must succeed.
    auto updateEvery = [&](bool setId, bool setCls) {
        return storetest::Send(
            *store_, kSession, every,
            {Text(u"TrnName", u"Root"), storetest::Flag(u"Set_id", setId), Long(u"Val_id", 99),
             storetest::Flag(u"Set_cls", setCls), Long(u"Val_cls", 2),
             storetest::Flag(u"Set_name", true),
             Text(u"Val_name", setId || setCls ? u"Ada X." : u"Ada L."), Long(u"ObjID", 1)});
    };
    // Each flag is raised alone, so the refusal of one field cannot stand in for that of the
    // other.
    for (const auto& [setId, setCls] : {std::pair{true, false}, std::pair{false, true}}) {
        const Reply refused = updateEvery(setId, setCls);
        EXPECT_EQ(refused.error.code, standin::kErrorBadParameter) << setId << setCls;
        EXPECT_EQ(refused.rowsAffected, 0u);
    }
    for (const char16_t* plain : {u"UPDATE {'Root'}.Person SET id = 99 WHERE id = 1",
                                  u"UPDATE {'Root'}.Person SET [cls] = 2 WHERE id = 1"}) {
        EXPECT_EQ(storetest::Send(*store_, kSession, plain).error.code, standin::kErrorBadParameter)
            << KCString(plain).AsUTF8();
    }
    // Read after all four refusals. The old name shows that the permitted part of a refused update
    // was dropped as well.
    EXPECT_EQ(Query(*store_, kSession, u"SELECT id, cls, name FROM Person WHERE id = 1"),
              Rows{"1|1|Ada"});
    // With both flags false the same text is accepted, although it still names id and cls and
    // binds values for them.
    const Reply changed = updateEvery(false, false);
    ASSERT_FALSE(changed.error.IsSet()) << changed.error.text.AsUTF8();
    EXPECT_EQ(changed.rowsAffected, 1u);
    EXPECT_EQ(Query(*store_, kSession, u"SELECT id, cls, name FROM Person WHERE id = 1"),
              Rows{"1|1|Ada L."});
}

// A request that fails changes nothing, and says what was wrong.
TEST_F(StoreQueryTest, BadRequestsAreRefusedWithoutAChange) {
    struct Case {
        const char* what;
        const char16_t* text;
        std::vector<BoundParam> params;
        LONG code;
        // A part of the expected message, chosen to name the field, object or parameter at fault,
        // so that a refusal for some other reason with the same code does not pass.
        const char* why;
    };
    // Several updates put a valid assignment before the bad one, such as name = 'Zed' before an
    // age given as "old". A store that wrote fields one at a time as it checked them would leave
    // the first behind. In the unique index case person 3 asks for the name that person 1 holds.
    const Case cases[] = {
        {"a value of the wrong kind",
         u"UPDATE Person SET name = 'Zed', age = :Age WHERE id = 1",
         {Text(u"Age", u"old")},
         standin::kErrorBadParameter,
         "does not fit the field age"},
        {"a value compared with a field of another kind",
         u"SELECT name FROM Person WHERE [age] > :A",
         {Text(u"A", u"old")},
         standin::kErrorBadParameter,
         "does not fit a comparison with the field age of Person"},
        {"a reference to an object that does not exist",
         u"UPDATE Task SET title = 'x', owner = :Owner WHERE id = 20",
         {Long(u"Owner", 999)},
         standin::kErrorNoSuchObject,
         "refers to 999, which is no Person"},
        {"a reference to an object of the wrong class",
         u"UPDATE Task SET title = 'x', owner = :Owner WHERE id = 20",
         {Long(u"Owner", 10)},
         standin::kErrorNoSuchObject,
         "which is no Person"},
        {"a link between the wrong classes",
         u"INSERT INTO Membership (project, person) VALUES (:P, :Q)",
         {Long(u"P", 3), Long(u"Q", 10)},
         standin::kErrorNoSuchObject,
         "which is no Project"},
        {"a parameter without a value",
         u"UPDATE Person SET age = :Age WHERE id = 1",
         {},
         standin::kErrorBadParameter,
         ":Age has no value"},
        {"a transaction that is not open",
         u"SELECT name FROM {'Nope'}.Person",
         {},
         standin::kErrorUnknownTransaction,
         "No transaction named Nope"},
        {"an id that does not exist",
         u"CALL GetClassNameFromObjID( ObjID: 77, TrnName: 'Root' )",
         {},
         standin::kErrorNoSuchObject,
         "No object 77"},
        {"a unique index",
         u"UPDATE Person SET name = 'Ada' WHERE id = 3",
         {},
         standin::kErrorConstraint,
         "Person 3 cannot hold name = \"Ada\": Person 1 holds it"},
        {"a procedure without its argument",
         u"CALL ListGlobalIndexes()",
         {},
         standin::kErrorBadParameter,
         "ListGlobalIndexes wants one value for ClassName"},
    };
    // Taken from the store itself rather than written out, so the test need not change with the
    // data of the schema. The columns cover each field that an UPDATE among the cases tries to
    // set.
    const Rows before = Query(*store_, kSession, u"SELECT name, age, boss FROM Person ORDER BY id");
    const Rows tasks = Query(*store_, kSession, u"SELECT title, owner FROM Task ORDER BY id");
    for (const Case& c : cases) {
        const Reply reply = storetest::Send(*store_, kSession, c.text, c.params);
        EXPECT_EQ(reply.error.code, c.code) << c.what << ": " << reply.error.text.AsUTF8();
        // Looks for the text anywhere in the message, so wording around it may change freely.
        EXPECT_NE(reply.error.text.AsUTF8().find(c.why), std::string::npos)
            << c.what << ": " << reply.error.text.AsUTF8();
        EXPECT_EQ(reply.rowsAffected, 0u) << c.what;
    }
    // Compared once, after all the cases; the affected count checked for each case is what helps
    // to tell which one wrote.
    EXPECT_EQ(Query(*store_, kSession, u"SELECT name, age, boss FROM Person ORDER BY id"), before);
    EXPECT_EQ(Query(*store_, kSession, u"SELECT title, owner FROM Task ORDER BY id"), tasks);
}

// The writes of one text in one transaction are kept or dropped together,
// as the paths of an object's values are written in one text.
TEST_F(StoreQueryTest, ATextWritesAllOrNothing) {
    // Both statements find their object through task 20: its owner is person 3 and its project is
    // 10. The first needs no parameter and is valid by itself, so whether it takes effect depends
    // on the second.
    const std::u16string twice =
        u"UPDATE Person SET age = 7 WHERE id = (SELECT [owner].id FROM Task WHERE id = 20); "
        u"UPDATE Project SET title = :Title WHERE id = (SELECT [project].id FROM Task WHERE id = "
        u"20); ";
    // A blob of one byte is no value for the title, so the second statement fails while the first
    // has nothing wrong with it.
    const Reply failed =
        storetest::Send(*store_, kSession, twice, {Param(u"Title", SQLValue(KCBlob("x", 1)))});
    EXPECT_EQ(failed.error.code, standin::kErrorBadParameter) << failed.error.text.AsUTF8();
    // The age is still 29, not 7: the first update was undone along with the failing one.
    EXPECT_EQ(Query(*store_, kSession, u"SELECT age FROM Person WHERE id = 3"), Rows{"29"});

    // The same text with a fitting value, which shows that the earlier failure came from the
    // parameter and not from the statements.
    const Reply done = storetest::Send(*store_, kSession, twice, {Text(u"Title", u"Artemis")});
    ASSERT_FALSE(done.error.IsSet()) << done.error.text.AsUTF8();
    // The count is the sum over both statements, one person and one project.
    EXPECT_EQ(done.rowsAffected, 2u);
    EXPECT_EQ(Query(*store_, kSession, u"SELECT age FROM Person WHERE id = 3"), Rows{"7"});
    EXPECT_EQ(Query(*store_, kSession, u"SELECT title FROM Project WHERE id = 10"),
              Rows{"Artemis"});
}

// A text of twenty thousand terms is answered, and while it is translated
// another session's request is answered too: the translation holds the
// store up no longer.  (The first translation waits in the hook until the
// other session's answer is in; a store that translated under its lock
// would hold that answer up, and the bounded wait below would end.)
TEST_F(StoreQueryTest, AnotherSessionIsAnsweredWhileALongTextIsTranslated) {
    // Builds "[age] > 0 AND [age] > 1 ..." with the bounds running from 0 to 19 over and over. The
    // whole condition amounts to age > 19, which all five people meet, so the long text has an
    // answer that is easy to check.
    std::u16string condition;
    for (int i = 0; i < 20000; ++i) {
        condition += (i == 0 ? u"" : u" AND ") + std::u16string(u"[age] > ") +
                     KCString::FromInt(i % 20).str();
    }
    // Two signals in opposite directions: the hook sets the first to say that a translation has
    // begun, and the test sets the second to let it go on. They are declared before the two tasks
    // below, so they are destroyed after them and outlive the threads that use them.
    std::promise<void> translating;
    std::promise<void> answered;
    std::shared_future<void> goOn = answered.get_future().share();
    // Atomic because the hook may be entered from both sessions' threads.
    std::atomic<bool> first{true};
    // The hook keeps references to locals of this test, so no statement may be sent to the store
    // once they are gone.
    store_->OnTranslation([&] {
        // The exchange yields true just once, so only the long text's translation waits. The other
        // session's translation passes straight through; if it did not, it would wait for itself,
        // and setting the promise a second time would throw.
        if (first.exchange(false)) {
            translating.set_value();
            goOn.wait();
        }
    });
    // The launch policy matters: a deferred task would not start until get() is called, and the
    // wait for the hook below would never end.
    auto longOne = std::async(std::launch::async, [&] {
        return Query(*store_, kSession,
                     u"SELECT name FROM Person WHERE " + condition + u" ORDER BY id");
    });
    // Returns once the long translation is held in the hook, so the other request is sure to be
    // made during it.
    translating.get_future().wait();
    // A different session number, so that the request does not count as one more from the session
    // that is busy.
    auto other = std::async(std::launch::async, [&] {
        return Query(*store_, kSession + 1, u"SELECT name FROM Person WHERE id = 3");
    });
    // The outcome is kept rather than asserted here, because the held translation has to be
    // released first whatever it was.
    const bool otherAnswered =
        other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Must come before anything that can leave the test: the future of the long query waits for
    // its thread when destroyed, and that thread waits for this signal.
    answered.set_value();
    EXPECT_TRUE(otherAnswered);
    // Can be called even when the wait ran out, since the release above lets a request that was
    // held up finish too.
    EXPECT_EQ(other.get(), Rows{"Cy"});
    EXPECT_EQ(longOne.get(), (Rows{"Ada", "Bob", "Cy", "Dee", "Eve"}));
}

}  // namespace
