// The reader of a condition in the core library's native form, which the
// parser meets after "@@".  Internal to NXCParser.
//
// A body is read as
//
//     left length @ left text @ operator @ value kind @ value
//     term count @ { conjunction @ @@ body }
//
// where the value is "length @ text @" for value kinds 1 (string), 4
// (pattern) and 5 (expression), and "text @" for the others (2 number, 3
// date, 0 none).  Lengths count UTF-16 units.  The left text, and the value
// of kind 5, are texts of the condition language, parsed with a parser of
// their own.  The terms combine with the condition before them from the
// left: conjunction 0 by OR, any other by AND.
//
// The form comes from outside: a length or count is trusted only as far as
// the text holds characters for it, and the nesting of forms and of their
// texts is bounded.
#ifndef SQLMIDDLEWARE_NXCNATIVEREADER_H_
#define SQLMIDDLEWARE_NXCNATIVEREADER_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "WinTypes.h"
#include "condition/NXCExpr.h"
#include "condition/NXCLexer.h"
#include "condition/NXCParser.h"

class NXCParser::NativeReader {
  public:
    enum class Status {
        kRead,
        // Not a native form, or one that names no condition.
        kMalformed,
        // Nested deeper than `budget` allows.
        kTooDeep,
    };

    // Reads from `lexer`, which stands right after the "@@"; the forms and
    // the parses of their texts may together nest `budget` levels deep.
    NativeReader(NXCLexer& lexer, int budget) : lexer_(lexer), budget_(budget) {}

    Status Read(KCSmartPtr<NXCExpr>& node) { return ReadBody(0, node); }

  private:
    Status ReadBody(int level, KCSmartPtr<NXCExpr>& node);
    // The left expression; none for a left text of length 0.
    Status ReadLeft(int level, KCSmartPtr<NXCExpr>& left);
    // The value as `valueKind` writes it; false when the text ends first.
    bool ReadValue(LONG valueKind, KCString& value);
    // The condition that the left expression, the operator and the value
    // make; for value kind 0 the left expression alone, which may be none.
    Status MakeCondition(int level, const KCSmartPtr<NXCExpr>& left, LONG operatorCode,
                         LONG valueKind, const KCString& value, KCSmartPtr<NXCExpr>& node);
    // The terms after a body, each combined with `node` from the left.
    Status ReadTerms(int level, KCSmartPtr<NXCExpr>& node);
    // The number before the next "@", read as _wtoi reads it; -1 when the
    // text ends first.
    LONG ReadNumber();
    // Exactly `count` characters; false when the text ends first.
    bool ReadCharacters(LONG count, KCString& out);
    // The characters before the next "@", which is consumed; false when the
    // text ends first.
    bool ReadUpToAt(KCString& out);
    bool ReadAt() { return lexer_.ReadNextChar() == u'@'; }
    // A condition text inside a form at `level`.
    Status ParseText(const KCString& text, int level, KCSmartPtr<NXCExpr>& node);

    NXCLexer& lexer_;
    const int budget_;
};

#endif  // SQLMIDDLEWARE_NXCNATIVEREADER_H_
