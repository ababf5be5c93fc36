// What the value conversions need of the objects that own conditions: the
// transaction that finds an object by a condition handle, and the session
// whose condition parser writes a condition text as SQL.
#ifndef SQLMIDDLEWARE_NXCONDITIONSERVICES_H_
#define SQLMIDDLEWARE_NXCONDITIONSERVICES_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "WinTypes.h"
#include "condition/NXCExpr.h"

// Implemented by a write that holds the conditions its values were given
// as, each taken over as the write began.
class NXConditionObjectFinder {
  public:
    virtual ~NXConditionObjectFinder() = default;

    // The record id of one object of `className` that the condition given
    // as `condition` finds in the write's transaction.  When none is found,
    // the failure is recorded as a transaction error of severity 0 on the
    // server ("Search condition " + the condition's text + " has failed on "
    // + the class name), and the result is 0, as it is for a handle the
    // write did not take.
    virtual LONG FindRecordId(NXCONDITION_HDLS* condition, const KCString& className) = 0;
};

// Implemented by the session, whose parser and catalogue serve every
// translation of its conditions.
class NXConditionSqlWriter {
  public:
    virtual ~NXConditionSqlWriter() = default;

    // The tree of `text`; null when it does not parse.
    virtual KCSmartPtr<NXCExpr> ParseCondition(const KCString& text) = 0;

    // `condition` as the WHERE text of a query on `className` (found in the
    // session's schema) with an empty prefix, its constants as literals.
    virtual KCString ConditionSql(const NXCExpr& condition, const KCString& className) = 0;
};

#endif  // SQLMIDDLEWARE_NXCONDITIONSERVICES_H_
