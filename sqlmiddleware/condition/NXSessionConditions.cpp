// The session's translation of condition texts into SQL, with its own
// parser.
#include "session/NXSESSIONImpl.h"

KCString NXSESSIONImpl::TranslateInSQL(const KCString& text, NXClass* cls,
                                       NXCExpr::ConstValues* constants) {
    const KCSmartPtr<NXCExpr> expression = parser_.Parse(text);
    // A text that does not parse is written as an identifier, so the result does not tell the
    // caller that parsing failed.
    if (!expression) {
        return NXCExpr::PrintIdentifier(text);
    }
    return expression->PrintSQL(*this, cls, false, KCString(), constants);
}

// Uses the same parser_ as TranslateInSQL. A parser runs one parse at a time, so the two must not
// overlap.
KCSmartPtr<NXCExpr> NXSESSIONImpl::ParseCondition(const KCString& text) {
    return parser_.Parse(text);
}

KCString NXSESSIONImpl::ConditionSql(const NXCExpr& condition, const KCString& className) {
    // With null for the constants there is nowhere to collect them, so they are written as
    // literals.
    return condition.PrintSQL(*this, FindClass(className), false, KCString(), nullptr);
}
