// The translation of the server's dialect into SQLite's: a text in, the
// SQLite text out, for the forms the SQL middleware writes; and what the
// translator refuses, with the error that says why.
#include "Translator.h"

#include <gtest/gtest.h>

#include "ObjectStore.h"
#include "StandinErrors.h"
#include "StoreFailure.h"
#include "StoreTesting.h"

namespace {

using standin::store::ObjectStore;
using standin::store::Program;
using standin::store::StoreFailure;

// GoogleTest builds a new fixture object for each test, so no test sees a store that another one
// has used. The tests reach the translator through the store's Prepare, which looks the names of a
// text up in the store's schema.
class TranslatorTest : public ::testing::Test {
  protected:
    // The expected texts depend on this schema: Task.owner and Person.boss lead to a Person,
    // Task.project leads to a Project, and Membership joins a project to a person. Renaming a
    // class or field there, or turning a link round, changes the joins and names expected below.
    std::shared_ptr<ObjectStore> store_ = storetest::StoreOf(storetest::kSmallSchema);
};

// Compares whole texts, so a changed alias, bracket or space fails a case as surely as a wrong
// join. Reads go to "c:" names, while UPDATE and DELETE write to "h:" tables and find their rows
// by an id IN (SELECT ...) over the "c:" name; in the UPDATE texts the columns carry their class,
// as in "Task.title". Elements without an alias of their own are named t1, t2 and so on, and the
// numbering runs on into subqueries: in the value written behind a reference, Person is t1 and the
// inner Task is t2.
TEST_F(TranslatorTest, DialectTextsBecomeSqliteTexts) {
    struct Case {
        // Appears only in failure messages, to tell which case of the table went wrong.
        const char* what;
        const char16_t* dialect;
        // The text of the program's only step. Constants such as 42 and parameters such as :ObjID
        // both show as ?, while TRUE is written out as 1.
        const char* sqlite;
    };
    // In a path the alias belongs to the last element, and SQLIndexChain1 names the first.
    // Task.owner.boss thus becomes Task as t1, joined by owner to a Person as t2, joined by boss
    // to NXCursorClass, and SQLIndexChain1.id becomes "t1".id. A count over Project.tasks inside a
    // query on Project drops the first element and compares "t1"."project" with the outer row's
    // id; where the inner WHERE names Person itself, that element stays as t1 and is joined. A
    // compared reference is wrapped in ifnull(..., 0), because NULL = 0 is not true in SQL and
    // [owner]=0 would otherwise miss tasks without an owner.
    const Case cases[] = {
        {"a cursor over a class, through its view",
         u"SELECT name, age, cls AS NXClsField, id AS NXIdField FROM {:TrnName}.Person AS "
         u"NXCursorClass WHERE TRUE ORDER BY name, age DESC",
         R"x(SELECT "NXCursorClass"."name" AS "name", "NXCursorClass"."age" AS "age", )x"
         R"x("NXCursorClass".cls AS "NXClsField", "NXCursorClass".id AS "NXIdField" FROM )x"
         R"x("c:Person" AS "NXCursorClass" WHERE 1 ORDER BY "NXCursorClass"."name", )x"
         R"x("NXCursorClass"."age" DESC)x"},
        {"a child cursor over a link: the objects whose reference names the parent",
         u"SELECT title, owner.name, cls AS NXClsField, id AS NXIdField FROM "
         u"{:TrnName}.Project.tasks AS NXCursorClass WHERE TRUE AND "
         u"SQLIndexChain1.id=:ParentObjID ORDER BY title DESC",
         R"x(SELECT "NXCursorClass"."title" AS "title", (SELECT "name" FROM "c:Person" WHERE )x"
         R"x(id = "NXCursorClass"."owner") AS "owner.name", "NXCursorClass".cls AS )x"
         R"x("NXClsField", "NXCursorClass".id AS "NXIdField" FROM "c:Project" AS "t1" JOIN )x"
         R"x("c:Task" AS "NXCursorClass" ON "NXCursorClass"."project" = "t1".id WHERE (1 AND )x"
         R"x(("t1".id = ?)) ORDER BY "NXCursorClass"."title" DESC)x"},
        {"an NN link goes through its link class",
         u"SELECT name FROM {:TrnName}.Project.members AS NXCursorClass WHERE TRUE AND "
         u"SQLIndexChain1.id=:ParentObjID",
         R"x(SELECT "NXCursorClass"."name" AS "name" FROM "c:Project" AS "t1" JOIN )x"
         R"x("c:Membership" AS "t2" ON "t2"."project" = "t1".id JOIN "c:Person" AS )x"
         R"x("NXCursorClass" ON "NXCursorClass".id = "t2"."person" WHERE (1 AND ("t1".id = ?)))x"},
        {"a procedure's rows, read from the table they are put in",
         u"SELECT className FROM (CALL ListClassesInHierOrder()) AS h WHERE h.className <> 'Task'",
         R"x(SELECT "h"."className" AS "className" FROM temp."p:ListClassesInHierOrder:0" AS "h" )x"
         R"x(WHERE ("h"."className" <> ?))x"},
        {"a path through references",
         u"SELECT name FROM {:TrnName}.Task.owner.boss AS NXCursorClass WHERE TRUE AND "
         u"SQLIndexChain1.id=:ParentObjID",
         R"x(SELECT "NXCursorClass"."name" AS "name" FROM "c:Task" AS "t1" JOIN "c:Person" AS )x"
         R"x("t2" ON "t2".id = "t1"."owner" JOIN "c:Person" AS "NXCursorClass" ON )x"
         R"x("NXCursorClass".id = "t2"."boss" WHERE (1 AND ("t1".id = ?)))x"},
        {"a class in angle brackets continues in that class",
         u"SELECT name FROM {:TrnName}.Person.[<Manager>] AS NXCursorClass",
         R"x(SELECT "NXCursorClass"."name" AS "name" FROM "c:Person" AS "t1" JOIN "c:Manager" )x"
         R"x(AS "NXCursorClass" ON "NXCursorClass".id = "t1".id)x"},
        {"distinct mode: MIN and CAST around the other fields, GROUP BY the distinct ones",
         u"SELECT [title] AS \"title\", CAST(MIN([state]) AS 2) AS \"state\", CAST(MIN(cls) AS "
         u"2) AS NXClsField, CAST(MIN(id) AS 4) AS NXIdField FROM {:TrnName}.Task AS "
         u"NXCursorClass WHERE TRUE GROUP BY [title] ORDER BY MIN([title])",
         R"x(SELECT "NXCursorClass"."title" AS "title", CAST(min("NXCursorClass"."state") AS )x"
         R"x(INTEGER) AS "state", CAST(min("NXCursorClass".cls) AS INTEGER) AS "NXClsField", )x"
         R"x(CAST(min("NXCursorClass".id) AS INTEGER) AS "NXIdField" FROM "c:Task" AS )x"
         R"x("NXCursorClass" WHERE 1 GROUP BY "NXCursorClass"."title" ORDER BY )x"
         R"x(min("NXCursorClass"."title"))x"},
        {"the update of any subset of fields: each field's Set_ parameter chooses",
         u"UPDATE {:TrnName}.Task SET [title] (:Set_title) = :Val_title, [owner] (:Set_owner) = "
         u":Val_owner WHERE id = :ObjID",
         R"x(UPDATE "h:Task" SET "Task.title" = CASE WHEN ? THEN ? ELSE "Task.title" END, )x"
         R"x("Task.owner" = CASE WHEN ? THEN ? ELSE "Task.owner" END WHERE id IN (SELECT )x"
         R"x("t1".id FROM "c:Task" AS "t1" WHERE ("t1".id = ?)))x"},
        {"an object's deletion", u"DELETE FROM {:TrnName}.Task WHERE id = :ObjID",
         R"x(DELETE FROM "h:Task" WHERE id IN (SELECT "t1".id FROM "c:Task" AS "t1" WHERE )x"
         R"x(("t1".id = ?)))x"},
        {"a link's deletion; a reference without an object reads as 0",
         u"DELETE FROM {:TrnName}.Membership WHERE project=:Project_id AND person=:Person_id",
         R"x(DELETE FROM "h:Membership" WHERE id IN (SELECT "t1".id FROM "c:Membership" AS )x"
         R"x("t1" WHERE ((ifnull("t1"."project", 0) = ?) AND (ifnull("t1"."person", 0) = ?))))x"},
        {"the mass deletion of a class", u"DELETE FROM {:TrnName}.Person",
         R"x(DELETE FROM "h:Person" WHERE id IN (SELECT "t1".id FROM "c:Person" AS "t1"))x"},
        {"named constants and a pattern that compares letter case",
         u"SELECT name FROM {:TrnName}.Person AS NXCursorClass WHERE ([age]>:AB AND [name] "
         u"LIKE BINCMP(\"A%\"))",
         R"x(SELECT "NXCursorClass"."name" AS "name" FROM "c:Person" AS "NXCursorClass" WHERE )x"
         R"x((("NXCursorClass"."age" > ?) AND standin_like("NXCursorClass"."name", ?)))x"},
        {"a count over a link starts at the enclosing query's object",
         u"SELECT title FROM {:TrnName}.Project AS NXCursorClass WHERE (SELECT CAST(COUNT(*) AS "
         u"5) FROM {:TrnName}.Project.tasks)>:B",
         R"x(SELECT "NXCursorClass"."title" AS "title" FROM "c:Project" AS "NXCursorClass" )x"
         R"x(WHERE ((SELECT CAST(count(*) AS INTEGER) AS "CAST(COUNT(*) AS 5)" FROM "c:Task" AS )x"
         R"x("t1" WHERE "t1"."project" = "NXCursorClass".id) > ?))x"},
        {"a count whose WHERE names its first element is not moved",
         u"SELECT (SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.Person.tasks WHERE "
         u"Person.id=NXCursorClass.[boss]) AS n FROM {:TrnName}.Person AS NXCursorClass",
         R"x(SELECT (SELECT CAST(count(*) AS INTEGER) AS "CAST(COUNT(*) AS 5)" FROM "c:Person" )x"
         R"x(AS "t1" JOIN "c:Task" AS "t2" ON "t2"."owner" = "t1".id WHERE ("t1".id = )x"
         R"x(ifnull("NXCursorClass"."boss", 0))) AS "n" FROM "c:Person" AS "NXCursorClass")x"},
        {"an EXISTS over a link with the condition of the linked objects",
         u"SELECT name FROM {:TrnName}.Person AS NXCursorClass WHERE EXISTS (SELECT id FROM "
         u"{:TrnName}.Person.tasks WHERE [state]=:AB)",
         R"x(SELECT "NXCursorClass"."name" AS "name" FROM "c:Person" AS "NXCursorClass" WHERE )x"
         R"x(EXISTS (SELECT "t1".id AS "id" FROM "c:Task" AS "t1" WHERE "t1"."owner" = )x"
         R"x("NXCursorClass".id AND ("t1"."state" = ?)))x"},
        {"a value written behind a reference, without a transaction",
         u"UPDATE Person SET age = 7 WHERE id = (SELECT [owner].id FROM Task WHERE id = 42); ",
         R"x(UPDATE "h:Person" SET "Person.age" = ? WHERE id IN (SELECT "t1".id FROM )x"
         R"x("c:Person" AS "t1" WHERE ("t1".id = (SELECT "t2"."owner" AS "owner.id" FROM )x"
         R"x("c:Task" AS "t2" WHERE ("t2".id = ?)))))x"},
        {"a chain of references in a condition, and a class in angle brackets",
         u"SELECT title FROM Task WHERE [owner].[boss].[name] = 'Bob' AND "
         u"[owner].[<Manager>].[budget] > 0",
         R"x(SELECT "t1"."title" AS "title" FROM "c:Task" AS "t1" WHERE (((SELECT "name" FROM )x"
         R"x("c:Person" WHERE id = (SELECT "boss" FROM "c:Person" WHERE id = "t1"."owner")) = )x"
         R"x(?) AND ((SELECT "budget" FROM "c:Manager" WHERE id = "t1"."owner") > ?)))x"},
        {"TOP, a count and a transaction named as a literal",
         u"SELECT TOP 2 COUNT(*) FROM {\"Root\"}.Person",
         R"x(SELECT count(*) AS "COUNT(*)" FROM "c:Person" AS "t1" LIMIT ?)x"},
        {"dates, lists, NOT and a reference without an object",
         u"SELECT title FROM Task WHERE [due]>=TO_DATE(\"2024-02-01 00:00:00\") AND [state] IN "
         u"(1, 2) AND [owner]=0 AND NOT [done]",
         R"x(SELECT "t1"."title" AS "title" FROM "c:Task" AS "t1" WHERE ((("t1"."due" >= ?) )x"
         R"x(AND ("t1"."state" IN (?, ?))) AND ((ifnull("t1"."owner", 0) = ?) AND NOT )x"
         R"x(("t1"."done"))))x"},
        {"a run of ORs nested a level a term, as clients write them: one balanced run",
         u"SELECT name FROM Person WHERE ((([age] = 1 OR [age] = 2) OR [age] = 3) OR ([age] = 4 "
         u"OR [age] = 5))",
         R"x(SELECT "t1"."name" AS "name" FROM "c:Person" AS "t1" WHERE ((("t1"."age" = ?) OR )x"
         R"x(("t1"."age" = ?)) OR (("t1"."age" = ?) OR (("t1"."age" = ?) OR ("t1"."age" = )x"
         R"x(?)))))x"},
        {"a reference given by a condition: the least derived class's object first",
         u"SELECT title FROM Task WHERE [owner] = (SELECT TOP 1 id FROM Person AS NXCursorClass "
         u"WHERE [name]=\"Bob\" ORDER BY GetClassHierDepth(cls))",
         R"x(SELECT "t1"."title" AS "title" FROM "c:Task" AS "t1" WHERE (ifnull("t1"."owner", )x"
         R"x(0) = (SELECT "NXCursorClass".id AS "id" FROM "c:Person" AS "NXCursorClass" WHERE )x"
         R"x(("NXCursorClass"."name" = ?) ORDER BY standin_class_depth("NXCursorClass".cls) )x"
         R"x(LIMIT ?)))x"},
        {"an enumeration's text and a duration's",
         u"SELECT EnumAsText([state]) AS s, DurationAsText([effort], '[%h hour(s)]') AS d FROM "
         u"Task",
         R"x(SELECT standin_enum_text(?, "t1"."state") AS "s", standin_duration_text()x"
         R"x("t1"."effort", ?, ?) AS "d" FROM "c:Task" AS "t1")x"},
        {"a bare expression", u"1+1", R"x(SELECT (? + ?) AS "1+1")x"},
    };
    // The run of ORs shows how nesting is kept shallow: its five terms are split into two and
    // three, and the three into one and two, so the depth grows with the logarithm of the number
    // of terms and not with the number itself.
    for (const Case& c : cases) {
        // The try stands inside the loop, so a refused text fails its own case and the cases after
        // it still run.
        try {
            const std::shared_ptr<const Program> program = store_->Prepare(KCString(c.dialect));
            // Fatal, because the next line reads steps[0]; it leaves the whole test, not just this
            // case. A closing semicolon adds no step, as the UPDATE that ends in "; " shows.
            ASSERT_EQ(program->steps.size(), 1u) << c.what;
            // Only the text is compared here, not what is bound to it. The order of the bindings
            // matters all the same, since SQLite numbers plain ? marks from left to right: TOP 1
            // stands before "Bob" in the dialect, but its LIMIT ? comes after the one for "Bob".
            EXPECT_EQ(program->steps[0].sql.sql, c.sqlite) << c.what;
        } catch (const StoreFailure& failure) {
            // Records the refusal without ending the test. An exception of another type is not
            // caught here and ends the test body.
            ADD_FAILURE() << c.what << ": " << failure.what();
        }
    }
}

// Values never enter the SQLite text: constants and parameters are bound, a
// value written to a field is converted to the field's kind first.
TEST_F(TranslatorTest, ValuesAreBoundAndNamesChecked) {
    // The quoted value holds a double quote, a semicolon and a comment mark, none of which may end
    // the value or the statement. The doubled quote in 'A''s' stands for a single one.
    const auto program = store_->Prepare(KCString(
        u"UPDATE Person SET name = 'x\"; DROP TABLE t; --', age = :Age WHERE name = 'A''s'"));
    // Refers into the program, which the shared pointer above keeps alive until the test ends.
    const auto& step = program->steps[0];
    // The word occurs only inside the constant, so finding it would mean that the constant had
    // been copied into the text.
    EXPECT_EQ(step.sql.sql.find("DROP"), std::string::npos);
    // In the order of the ? marks: the new name, :Age, and the name compared in the WHERE. Fatal,
    // because the lines below index all three.
    ASSERT_EQ(step.sql.bindings.size(), 3u);
    // The constant is held without its outer quotes and is otherwise unchanged.
    EXPECT_EQ(step.sql.bindings[0].constant.AsString(nullptr), u"x\"; DROP TABLE t; --");
    EXPECT_EQ(step.sql.bindings[0].kind, SQLValueI::KCSTRING);
    // A binding for a parameter carries the parameter's name without the colon, in place of a
    // constant.
    EXPECT_EQ(step.sql.bindings[1].param, u"Age");
    // The text gives :Age no type; INT comes from the field age that it is assigned to.
    EXPECT_EQ(step.sql.bindings[1].kind, SQLValueI::INT);
    EXPECT_EQ(step.sql.bindings[2].constant.AsString(nullptr), u"A's");
    // Lists the named parameter alone with its kind; the two constants are bound but do not appear
    // here.
    EXPECT_EQ(program->paramKinds,
              (std::vector<std::pair<KCString, SQLValueI::Kind>>{{u"Age", SQLValueI::INT}}));
}

// Checks both halves of a refusal: the code, which says what sort of refusal it is, and the
// message, which names the cause.
TEST_F(TranslatorTest, RefusesWhatItCannotTranslateAndSaysWhy) {
    struct Case {
        const char16_t* dialect;
        LONG code;
        // A part of the message and not the whole of it, so the wording around it may change
        // without breaking the case.
        const char* why;
    };
    // Several cases differ from an accepted text in one point. CAST AS 19 is refused where AS 2, 4
    // and 5 are translated above, and {:T} beside {'Other'} fails because the two name different
    // transactions. An unknown procedure has its own message in a FROM, "no procedure with rows",
    // apart from that of a plain CALL. A FROM over a CALL can be read, but an UPDATE of one gets
    // the same refusal as a FROM over a SELECT.
    const Case cases[] = {
        {u"SELECT name FROM Nobody", standin::kErrorUnknownName, "no class Nobody"},
        {u"SELECT [Invalid expression] FROM Person", standin::kErrorUnknownName,
         "Class Person has no field Invalid expression"},
        {u"SELECT name FROM Person.nothing", standin::kErrorUnknownName,
         "Class Person has no link or reference nothing"},
        {u"SELECT [age].[x] FROM Person", standin::kErrorUnknownName,
         "The field age of class Person refers to no class"},
        {u"SELECT name FROM {:T}.Person WHERE id IN (SELECT id FROM {'Other'}.Task)",
         standin::kErrorUntranslatable, "one statement reads one transaction"},
        {u"SELECT name FROM Person WHERE", standin::kErrorUntranslatable,
         "an expression expected at the end of the text"},
        {u"SELECT 'open FROM Person", standin::kErrorUntranslatable, "a text that is not closed"},
        {u"SELECT name FROM Person WHERE age # 3", standin::kErrorUntranslatable,
         "a character the dialect does not know"},
        {u"SELECT Frobnicate(name) FROM Person", standin::kErrorUntranslatable,
         "no function Frobnicate"},
        {u"SELECT OldValue([age]) FROM Person", standin::kErrorNotSupported, "no old values"},
        {u"CALL Nothing()", standin::kErrorUnknownName, "no procedure Nothing"},
        {u"CALL ListFields( Class: 'x' )", standin::kErrorBadParameter,
         "ListFields knows no argument Class"},
        {u"CALL ListFields( 'x' )", standin::kErrorBadParameter, "takes its arguments by name"},
        {u"CALL [LowCredit](1001, 500)", standin::kErrorNotSupported, "no signal or service"},
        {u"UPDATE Person.boss SET age = 1", standin::kErrorUntranslatable, "names one class"},
        {u"INSERT INTO Person (name, age) VALUES ('x')", standin::kErrorUntranslatable,
         "names 2 fields but gives 1 values"},
        {u"SELECT CAST(age AS 19) FROM Person", standin::kErrorUntranslatable,
         "CAST wants a value kind's number"},
        {u"SELECT name FROM (SELECT name FROM Person)", standin::kErrorUntranslatable,
         "a FROM over a query's result is not supported"},
        {u"SELECT className FROM (CALL Nothing())", standin::kErrorUnknownName,
         "no procedure with rows Nothing"},
        {u"SELECT className.x FROM (CALL ListFields())", standin::kErrorUnknownName,
         "columns, not paths"},
        {u"SELECT typeName FROM (CALL ListFields())", standin::kErrorUnknownName,
         "no column typeName"},
        {u"UPDATE (CALL ListFields()) SET className = 'x'", standin::kErrorUntranslatable,
         "a FROM over a query's result is not supported"},
        {u"", standin::kErrorUntranslatable, "a text without a statement"},
    };
    for (const Case& c : cases) {
        // Kept in a variable because the failure messages below print it too.
        const KCString text(c.dialect);
        try {
            store_->Prepare(text);
            // Reached only when Prepare did not throw; without it a text that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << text.AsUTF8() << " was translated";
        } catch (const StoreFailure& failure) {
            EXPECT_EQ(failure.error().code, c.code) << text.AsUTF8();
            const std::string message = failure.error().text.AsUTF8();
            // Prints the whole message on failure, so the wording that was really given can be
            // compared with the expected part.
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
        }
    }
}

// Nesting deeper than any statement needs is refused, not followed down.
TEST_F(TranslatorTest, DeepNestingIsRefused) {
    std::u16string text = u"SELECT ";
    // As many brackets are closed as opened, so the text is well formed and its depth is the only
    // thing left to refuse.
    text += std::u16string(5000, u'(');
    text += u"1";
    text += std::u16string(5000, u')');
    try {
        store_->Prepare(KCString(text));
        // A short description stands in for the text itself, which is 10,008 characters long.
        ADD_FAILURE() << "a text nested 5000 deep was translated";
    } catch (const StoreFailure& failure) {
        // Checks the code alone; the wording of this refusal is left open.
        EXPECT_EQ(failure.error().code, standin::kErrorUntranslatable);
    }
}

}  // namespace
