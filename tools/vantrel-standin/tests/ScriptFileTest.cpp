/*
 * Feeds script texts to the parser and checks what comes out: settings, statements with their
 * replies, and messages that name the faulty line. Two tests go on past parsing: one runs a parsed
 * statement with differing parameter values, and one loads the sample catalogue, registers it with
 * a server and reads it back through RawClient. Scripts are written inline except for that sample.
 */
#include "ScriptFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "RawClient.h"
#include "StandinErrors.h"
#include "StandinProtocol.h"
#include "StandinServer.h"

namespace {

using standin::ParseScript;
using standin::Script;

// Wraps the text in a stream for ParseScript. Without an error pointer the reason for a failure is
// dropped, which suits tests that expect success.
std::optional<Script> Parse(const std::string& text, std::string* error = nullptr) {
    std::istringstream in(text);
    return ParseScript(in, error);
}

TEST(ScriptFile, ReadsSettingsAndStatements) {
    const auto script = Parse(R"(# settings
server Test Server
version 9
instance 12
user Admin "two words"
database Demo

statement SELECT Name,  Id FROM T WHERE Name = :N
param N KCSTRING
column Name KCSTRING
column Id LONG ID FK
row "with ""quote""" 1
row NULL -2
row "NULL" 3
affected 5
error 4000 2 commit failed
nested 0
nested 4001 1 late
prepare-error 77 1 careful
notify 105 KCSTRING:"a b" INT:NULL
end
pattern CALL .*
end
)");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->options.serverName, u"Test Server");
    EXPECT_EQ(script->options.protocolVersion, 9);
    EXPECT_EQ(script->options.instanceId, 12u);
    ASSERT_EQ(script->options.users.size(), 1u);
    // The quotes hold the two words together as one password and are not part of it.
    EXPECT_EQ(script->options.users[0].password, u"two words");
    ASSERT_EQ(script->options.databases.size(), 1u);

    ASSERT_EQ(script->entries.size(), 2u);
    const standin::ScriptEntry& entry = script->entries[0];
    EXPECT_FALSE(entry.pattern);
    // The text is kept as written, with both blanks after the comma.
    EXPECT_EQ(entry.text, u"SELECT Name,  Id FROM T WHERE Name = :N");
    const standin::Statement& statement = entry.statement;
    ASSERT_EQ(statement.paramKinds.size(), 1u);
    EXPECT_EQ(statement.paramKinds[0].second, SQLValueI::KCSTRING);
    ASSERT_EQ(statement.columns.size(), 2u);
    // Flags after the kind are combined, so "ID FK" sets both bits.
    EXPECT_EQ(statement.columns[1].flags, standin::kColumnID | standin::kColumnFK);
    ASSERT_EQ(statement.reply.rows.size(), 3u);
    // Inside a quoted value a doubled quote stands for a single one.
    EXPECT_EQ(statement.reply.rows[0][0].AsString(nullptr), u"with \"quote\"");
    EXPECT_EQ(statement.reply.rows[0][1].GetKind(), SQLValueI::LONG);
    // A bare NULL is the null value, while the quoted "NULL" of the third row is a text of four
    // letters.
    EXPECT_TRUE(statement.reply.rows[1][0].IsNull());
    EXPECT_EQ(statement.reply.rows[1][1].As<SQLValueI::LONG>(), -2);
    EXPECT_EQ(statement.reply.rows[2][0].AsString(nullptr), u"NULL");
    EXPECT_EQ(statement.reply.rowsAffected, 5u);
    EXPECT_EQ(statement.reply.error.code, 4000);
    EXPECT_EQ(statement.reply.error.severity, 2);
    EXPECT_EQ(statement.reply.error.text, u"commit failed");
    ASSERT_EQ(statement.reply.error.nested.size(), 2u);
    // "nested 0" adds an unset error that keeps its place, so 4001 is found at index 1 and not at
    // 0.
    EXPECT_FALSE(statement.reply.error.nested[0].IsSet());
    EXPECT_EQ(statement.reply.error.nested[1].code, 4001);
    // The error for preparing is stored apart from the reply's error: 77 here and 4000 above come
    // from the same statement.
    EXPECT_EQ(statement.prepareError.code, 77);
    ASSERT_EQ(statement.reply.notifications.size(), 1u);
    const standin::Notification& notification = statement.reply.notifications[0];
    EXPECT_EQ(notification.id, 105);
    ASSERT_EQ(notification.values.size(), 2u);
    EXPECT_EQ(notification.values[0].AsString(nullptr), u"a b");
    EXPECT_TRUE(notification.values[1].IsNull());
    // A null in a notification keeps the kind written before its colon.
    EXPECT_EQ(notification.values[1].GetKind(), SQLValueI::INT);
    EXPECT_TRUE(script->entries[1].pattern);
}

// A prepared statement answers each execution by its parameter's value.
TEST(ScriptFile, WhenAnswersByParameterValue) {
    const auto script = Parse(R"(statement CALL ListFields( ClassName: :ClassName )
param ClassName KCSTRING
column fieldName KCSTRING
row other
when ClassName Person
row name
row age
when classname "Big Order"
error 5 0 nope
end
)");
    ASSERT_TRUE(script);
    const standin::Statement& statement = script->entries[0].statement;
    // Runs the statement directly, without a server, with ClassName as its single parameter.
    auto run = [&](const char16_t* className) {
        standin::Call call;
        call.params = {{KCString(u"ClassName"), SQLValue(KCString(className))}};
        return standin::ScriptedEngine::Run(statement, call);
    };
    // Lines after a "when" belong to that answer alone, so Person gets "name" and "age" but not
    // the row "other" that was given before the first "when".
    const standin::Reply person = run(u"Person");
    ASSERT_EQ(person.rows.size(), 2u);
    EXPECT_EQ(person.rows[1][0].AsString(nullptr), u"age");
    // The script writes this parameter as "classname", so the name is matched without regard to
    // letter case.
    EXPECT_EQ(run(u"Big Order").error.code, 5);
    // The value must match as a whole: "Persons" is not "Person", so the answer falls back to the
    // one given before any "when".
    const standin::Reply other = run(u"Persons");
    ASSERT_EQ(other.rows.size(), 1u);
    EXPECT_EQ(other.rows[0][0].AsString(nullptr), u"other");
    EXPECT_FALSE(other.error.IsSet());
}

TEST(ScriptFile, MistakesNameTheirLine) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"version x\n", "line 1: \"version\" wants a number"},
        {"\nfrobnicate\n", "line 2: unknown directive \"frobnicate\""},
        {"row 1\n", "line 1: unknown directive \"row\""},
        {"statement S\ncolumn A INT\nrow 1 2\nend\n", "line 3: a row wants one value"},
        {"statement S\ncolumn A INT\nrow abc\nend\n", "line 3: \"abc\" is not a value of kind INT"},
        {"statement S\ncolumn A NUMBER\nend\n", "line 2: unknown kind \"NUMBER\""},
        {"statement S\ncolumn A INT KEY\nend\n", "line 2: unknown column flag \"KEY\""},
        {"statement S\nrow\ncolumn A INT\nend\n", "line 3: columns come before rows"},
        {"statement S\nnested 1 0 x\nend\n", "line 2: \"nested\" follows an \"error\""},
        {"statement S\nerror 0 0 none\nend\n", "line 2: an error wants a code other than 0"},
        {"statement S\nerror 5 3 x\nend\n", "line 2: an error wants a code other than 0"},
        {"statement S\nnotify 1 INT\nend\n",
         "line 2: a notification's value is written KIND:value"},
        {"statement S\nrow \"open\nend\n", "line 2: a row wants one value"},
        {"pattern (unclosed\nend\n", "line 1: the pattern does not compile"},
        {"statement S\nstatement T\n", "line 2: the statement before has no \"end\""},
        {"statement S\ncolumn A INT\n", "line 2: the last statement has no \"end\""},
        {"statement S\ncolumn A INT\ngenerate\nend\n", "line 3: \"generate\" wants a count"},
        {"statement S\ncolumn A INT\ngenerate 2 3\nend\n", "line 3: \"generate\" wants a count"},
        {"statement S\ncolumn A INT\nrow 1\ngenerate 2\nend\n",
         "line 4: a statement has rows or generated rows, not both"},
        {"statement S\ncolumn A INT\ngenerate 2\nrow 1\nend\n",
         "line 4: a statement has rows or generated rows, not both"},
        {"statement S\ncolumn A INT\ngenerate 2\ncolumn B INT\nend\n",
         "line 4: columns come before rows"},
        {"statement S\nwhen A\nend\n", "line 2: \"when\" wants a parameter's name and a value"},
        {"statement S\nwhen A 1\ncolumn B INT\nend\n", "line 3: columns come before \"when\""},
        {"statement S\ncolumn A INT\ngenerate 2\nwhen A 1\nend\n",
         "line 4: a statement with generated rows has one reply"},
        {"statement S\ncolumn A BLOB\ngenerate 2\nend\n",
         "line 3: no generated values for the kind of column \"A\""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.text, &error)) << c.text;
        // Only the beginning is compared, so an expected text may stop before the end of the
        // message, as the one for a pattern that does not compile does.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.text << " gave " << error;
    }
}

// The sample that the executable is started with in the main job parses and
// serves what it says.
TEST(ScriptFile, SampleCatalogueServesItsRows) {
    std::string error;
    // The build must define STANDIN_SAMPLES_DIR as a string literal, since it is joined to the
    // file name at compile time.
    const auto script = standin::LoadScript(STANDIN_SAMPLES_DIR "/catalogue.standin", &error);
    ASSERT_TRUE(script) << error;
    standin::StandinOptions options = script->options;
    standin::StandinServer server(options);
    // The options go in when the server is constructed, but the statements have to be registered
    // with its engine separately. Without this call the query below would have nothing to answer
    // it.
    script->RegisterWith(server.Engine());
    ASSERT_TRUE(server.Start(&error)) << error;

    standin_test::RawClient client(13);
    ASSERT_TRUE(client.Connect(server.LauncherPort()));
    ASSERT_TRUE(client.Hello());
    // The sample does not know the database "Other". The refusal leaves the connection usable, as
    // the second logon goes over the same client.
    EXPECT_EQ(client.Logon(u"Admin", u"secret", u"Other")->error.code,
              standin::kErrorUnknownDatabase);
    const auto logon = client.Logon(u"Admin", u"secret", u"Demo");
    ASSERT_TRUE(logon);
    ASSERT_FALSE(logon->error.IsSet());
    const ULONG session = logon->sessionId;
    standin_test::RequestFrame frame(client, MsgExecute);
    frame << session << KCString(u"SELECT Name, Age, Id FROM Persons");
    ASSERT_TRUE(client.Exchange(frame, frame));
    EXPECT_FALSE(standin_test::ReadError(frame).IsSet());
    ULONG rowsAffected = 0;
    ULONG cursorId = 0;
    // These two fields stand between the error and the columns, so they must be read here even
    // though the affected rows are not checked.
    frame >> rowsAffected >> cursorId;
    const auto columns = standin_test::ReadColumns(frame);
    ASSERT_EQ(columns.size(), 3u);

    standin_test::RequestFrame fetch(client, MsgFetch);
    fetch << cursorId << ULONG{0} << ULONG{10};
    ASSERT_TRUE(client.Exchange(fetch, fetch));
    const standin_test::Window window = standin_test::ReadWindow(fetch, columns);
    // The window has room for ten rows and the sample holds three, so the whole result comes in
    // one fetch.
    ASSERT_EQ(window.rows.size(), 3u);
    EXPECT_EQ(window.rows[2][0].AsString(nullptr), u"Emmy Noether");
    // Column 1 is Age, the second name in the query, and the third person has none.
    EXPECT_TRUE(window.rows[2][1].IsNull());
}

}  // namespace
