/*
 * Table-driven tests of two readers of statement text that leave quoted literals alone: one folds
 * runs of blanks, the other lists the names written after colons. Each loop wraps a UTF-16 input
 * in a KCString and compares the result as UTF-16 through str(), while a mismatch prints the input
 * as UTF-8.
 */
#include "StatementText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using standin::NormaliseStatement;
using standin::ParameterNames;

TEST(NormaliseStatement, FoldsBlanksOutsideLiterals) {
    struct Case {
        std::u16string text;
        std::u16string expected;
    };
    // Blanks at either end vanish instead of folding to one space, so a text of nothing but blanks
    // gives an empty result.
    const Case cases[] = {
        {u"  SELECT\t a ,\r\n b  FROM T  ", u"SELECT a , b FROM T"},
        {u"", u""},
        {u" \t\r\n", u""},
        {u"CALL X( Name: \"a  b\" )", u"CALL X( Name: \"a  b\" )"},
        {u"WHERE n = 'x   y'   AND m", u"WHERE n = 'x   y' AND m"},
        // A doubled quote stays inside its literal.
        {u"'it''s  so'   x", u"'it''s  so' x"},
        // A quote of the other kind inside a literal closes nothing.
        {u"\"a '  b\"   c", u"\"a '  b\" c"},
        // An unclosed literal runs to the end.
        {u"x   'open   end", u"x 'open   end"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormaliseStatement(KCString(c.text)).str(), c.expected)
            << KCString(c.text).AsUTF8();
    }
}

TEST(ParameterNames, ReadsColonTokensOutsideLiterals) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> expected;
    };
    // Names come in order of first appearance and without repeats: :Set_X occurs twice but is
    // listed once, ahead of Val_X. A colon before a blank, a digit or the end names nothing.
    const Case cases[] = {
        {u"CALL SetTrnDescription( TrnName: :TrnName, Description: :TrnDescr )",
         {u"TrnName", u"TrnDescr"}},
        {u"SELECT a FROM T WHERE id=:SignalID", {u"SignalID"}},
        {u"UPDATE T SET x(:Set_X) = :Val_X WHERE id=:Id AND y=:Set_X", {u"Set_X", u"Val_X", u"Id"}},
        {u"SELECT ':NotAParam', \":Nor\" FROM T WHERE a = :A1", {u"A1"}},
        {u"a :1 : b :_x::y", {u"_x", u"y"}},
        {u"ends with :", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> names;
        for (const KCString& name : ParameterNames(KCString(c.text))) {
            names.push_back(name.str());
        }
        EXPECT_EQ(names, c.expected) << KCString(c.text).AsUTF8();
    }
}

}  // namespace
