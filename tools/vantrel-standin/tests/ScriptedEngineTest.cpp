/*
 * Checks how the engine finds a statement for a text, which kinds it gives the parameters, and
 * what it makes of a handler that throws. The lookup tests mark each statement with its own count
 * of affected rows, so the number that comes back tells which registration was found.
 */
#include "ScriptedEngine.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "StandinErrors.h"

namespace {

using standin::Reply;
using standin::ScriptedEngine;
using standin::Statement;

Statement Affecting(DWORD rows) {
    Statement statement;
    statement.reply.rowsAffected = rows;
    return statement;
}

// Gives 0 when nothing matches, so the marks used in the tests start at 1.
DWORD RowsOf(const ScriptedEngine& engine, const KCString& text) {
    const auto statement = engine.Find(text);
    return statement ? statement->reply.rowsAffected : 0;
}

TEST(ScriptedEngine, FindsExactTextsBeforePatternsInOrder) {
    ScriptedEngine engine;
    // A delete from T fits both patterns, and the one registered first wins.
    engine.RegisterPattern("DELETE FROM T.*", Affecting(1));
    engine.RegisterPattern("DELETE .*", Affecting(2));
    engine.Register(u"DELETE FROM T WHERE a = 'x  y'", Affecting(3));

    // Blanks outside the literal do not count: the tab, the run of spaces and those at both ends
    // are evened out before comparing.
    EXPECT_EQ(RowsOf(engine, u"  DELETE\tFROM T   WHERE a = 'x  y' "), 3u);
    // The literal's blanks count: this text is not the registered one.
    EXPECT_EQ(RowsOf(engine, u"DELETE FROM T WHERE a = 'x y'"), 1u);
    EXPECT_EQ(RowsOf(engine, u"DELETE FROM U"), 2u);
    // A pattern matches the whole text, not a part.
    EXPECT_EQ(engine.Find(u"SELECT 1; DELETE FROM T"), nullptr);

    // Registering the same text again replaces the statement, so 4 comes back instead of 3.
    engine.Register(u"DELETE FROM T WHERE a = 'x  y'", Affecting(4));
    EXPECT_EQ(RowsOf(engine, u"DELETE FROM T WHERE a = 'x  y'"), 4u);
    engine.Clear();
    EXPECT_EQ(engine.Find(u"DELETE FROM U"), nullptr);
}

TEST(ScriptedEngine, ParametersTakeTheRegisteredKinds) {
    Statement statement;
    statement.paramKinds = {{u"Id", SQLValueI::INT64}};
    const auto params =
        ScriptedEngine::ParamDefs(u"UPDATE T SET n = :Name WHERE id = :Id", statement);
    ASSERT_EQ(params.size(), 2u);
    // Parameters come in the order of the text, and one without a registered kind stays UNDEFINED.
    EXPECT_EQ(params[0].name, u"Name");
    EXPECT_EQ(params[0].kind, SQLValueI::UNDEFINED);
    EXPECT_EQ(params[1].kind, SQLValueI::INT64);
}

TEST(ScriptedEngine, HandlerThatThrowsIsAnsweredWithAnError) {
    Statement statement;
    statement.handler = [](const standin::Call&) -> Reply { throw std::runtime_error("boom"); };
    // Run turns the exception into an error reply that carries its message, so nothing is thrown
    // at the caller.
    const Reply reply = ScriptedEngine::Run(statement, standin::Call{});
    EXPECT_EQ(reply.error.code, standin::kErrorHandlerFailed);
    EXPECT_NE(reply.error.text.AsUTF8().find("boom"), std::string::npos);
}

}  // namespace
