// The session's translation of condition texts into SQL, with its own
// parser.
#include "NXSESSIONImpl.h"

// A text that does not parse comes back unchanged, so the result alone does not tell whether it
// was translated.
KCString NXSESSIONImpl::TranslateInSQL(const KCString& text, NXClass* cls,
                                       NXCExpr::ConstValues* constants) {
    const KCSmartPtr<NXCExpr> expression = parser_.Parse(text);
    if (!expression) {
        return text;
    }
    return expression->PrintSQL(*this, cls, false, KCString(), constants);
}

bool NXSESSIONImpl::ConditionToSql(const KCString& condition, const KCString& className,
                                   KCString& sql) {
    const KCSmartPtr<NXCExpr> expression = parser_.Parse(condition);
    if (!expression) {
        // Unlike TranslateInSQL, a failed parse is reported to the caller, and sql keeps its
        // former content.
        return false;
    }
    sql = expression->PrintSQL(*this, FindClass(className), false, KCString(), nullptr);
    return true;
}
