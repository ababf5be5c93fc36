// The SQL column of the condition rows.
//
// The constructors make no server call, so no event callback can throw
// under them; what can fail is memory, which gives the row's null like any
// other failure instead of leaving the client API as an exception.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "condition/NXCONDITIONImpl.h"
#include "condition/NXCParser.h"
#include "condition/NXFieldComparison.h"
#include "core/NXMemPool.h"
#include "core/NXSqlShim.h"

namespace {

// Converts an implementation object into the handle type that the client API passes around.
// Combine, NewHandle and the clone call go through here, so the cast to NXCONDITION_HDLS is
// written once.
NXCONDITION_HDLS* HandleOf(const NXCONDITIONImpl* condition) {
    return condition->AsHandle<NXCONDITION_HDLS>();
}

// A new handle for `expression`; null for no expression.
NXCONDITION_HDLS* NewHandle(KCSmartPtr<NXCExpr> expression) {
    // A refused comparison and a text that does not parse both arrive here as a null tree.
    // Stopping now keeps NewHandle from making a condition that has no tree.
    if (!expression) {
        return nullptr;
    }
    return HandleOf(new NXCONDITIONImpl(std::move(expression)));
}

NXCONDITION_HDLS* Combine(NXCExpr::ExprKind junction, NXCONDITION_HDLS* first,
                          NXCONDITION_HDLS* second) {
    // The lambda names its return type because it returns nullptr on one path and a handle on the
    // other, which deduction would not accept.
    return NXCatchAll<NXCONDITION_HDLS*>(nullptr, [&]() -> NXCONDITION_HDLS* {
        // Find gives nothing for a null, released or foreign handle, so the test below refuses the
        // pair before either operand is given a parent. A failed combination therefore leaves a
        // good operand as it was.
        const NXHandleRef<NXCONDITIONImpl> left = NXAbstractImpl::Find<NXCONDITIONImpl>(first);
        const NXHandleRef<NXCONDITIONImpl> right = NXAbstractImpl::Find<NXCONDITIONImpl>(second);
        // The combination takes its operands in as its children, and one
        // handle cannot be two of them: given twice, it is refused.
        if (!left || !right || left.get() == right.get()) {
            return nullptr;
        }
        return HandleOf(NXCONDITIONImpl::Combine(junction, *left, *right));
    });
}

}  // namespace

// The failure answer is an argument of NXCatchAll, so it is worked out before the lambda runs and
// is ready if making the condition throws. The operator, the value pointer and the compare-against
// are not checked here: NXMakeFieldComparison refuses bad ones with a null tree.
NXCONDITION_HDLS* NXMakeNewCondition_SQL(const NXChar* prmFieldNameP, NXConditionOperators prmOp,
                                         const RecordField* prmValP,
                                         NXCompareAgainst prmCmpAgainst) {
    return NXCatchAll(
        nxsqlfailure::NXMakeNewCondition(prmFieldNameP, prmOp, prmValP, prmCmpAgainst), [&] {
            return NewHandle(
                NXMakeFieldComparison(NXStrArg(prmFieldNameP), prmOp, prmValP, prmCmpAgainst));
        });
}

NXCONDITION_HDLS* NXMakeNewConditionFromString_SQL(const NXChar* prmCondStrP) {
    return NXCatchAll(nxsqlfailure::NXMakeNewConditionFromString(prmCondStrP), [&] {
        // The parser lives for this call only, so calls share no parser state. Its messages and
        // error code go with it, and the client sees no more than a null handle.
        NXCParser parser;
        return NewHandle(parser.Parse(NXStrArg(prmCondStrP)));
    });
}

NXCONDITION_HDLS* NXMakeANDConditions_SQL(NXCONDITION_HDLS* prmCond1H,
                                          NXCONDITION_HDLS* prmCond2H) {
    return Combine(NXCExpr::EXPR_AND, prmCond1H, prmCond2H);
}

NXCONDITION_HDLS* NXMakeORConditions_SQL(NXCONDITION_HDLS* prmCond1H, NXCONDITION_HDLS* prmCond2H) {
    return Combine(NXCExpr::EXPR_OR, prmCond1H, prmCond2H);
}

const NXChar* NXGetConditionAsString_SQL(NXCONDITION_HDLS* prmCondH) {
    // Static, because a pool local to the call would be destroyed before the client could read the
    // returned text. Each of the functions here that return text has a static pool of its own, so
    // the results of one do not use up the places of another.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXCONDITIONImpl>(
        nxsqlfailure::NXGetConditionAsString(prmCondH), prmCondH,
        [](const NXCONDITIONImpl& condition) {
            return glbMemPoolV.PickOne().AllocString(condition.NXGetConditionAsString());
        });
}

const NXChar* NXGetConditionAsNativeString_SQL(NXCONDITION_HDLS* prmCondH) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXCONDITIONImpl>(
        nxsqlfailure::NXGetConditionAsNativeString(prmCondH), prmCondH,
        [](const NXCONDITIONImpl& condition) {
            return glbMemPoolV.PickOne().AllocString(condition.NXGetConditionAsNativeString());
        });
}

NXCONDITION_HDLS* NXCloneCondition_SQL(NXCONDITION_HDLS* prmCondH) {
    // The clone is a condition with its own handle, to be released apart from the original.
    return NXWithHandle<NXCONDITIONImpl>(
        nxsqlfailure::NXCloneCondition(prmCondH), prmCondH,
        [](const NXCONDITIONImpl& condition) { return HandleOf(condition.NXCloneCondition()); });
}

// The lambda returns the unheld flag to match the bool fallback of NXCatchAll, and the result is
// dropped. Releasing a null handle or one that no one holds therefore passes silently.
void NXReleaseCondition_SQL(NXCONDITION_HDLS* prmCondH) {
    // Found and deleted in one step, as a call that takes a condition over
    // takes it: of the two, only one meets the condition.
    NXCatchAll(false, [&] { return NXCONDITIONImpl::Take(prmCondH).unheld; });
}

const NXChar* NXMakeContainsFieldFromCondition_SQL(const NXChar* prmIndexFieldNameP,
                                                   NXCONDITION_HDLS* prmContainsCondH) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    // Kept in a variable because two paths need it: an exception caught by NXCatchAll, and the
    // refusal of an empty field or an unheld condition inside the lambda.
    const NXChar* failure =
        nxsqlfailure::NXMakeContainsFieldFromCondition(prmIndexFieldNameP, prmContainsCondH);
    return NXCatchAll(failure, [&] {
        const NXStrArg field(prmIndexFieldNameP);
        const NXHandleRef<NXCONDITIONImpl> condition =
            NXAbstractImpl::Find<NXCONDITIONImpl>(prmContainsCondH);
        if (field.empty() || !condition) {
            return failure;
        }
        // Only reads the tree. The condition stays with the caller, who must still release it.
        return glbMemPoolV.PickOne().AllocString(
            NXCONDITIONImpl::ContainsText(field, *condition->Expression()));
    });
}

NXCONDITION_HDLS* NXMakeContainsFieldAsCondition_SQL(const NXChar* prmIndexFieldNameP,
                                                     NXCONDITION_HDLS* prmContainsCondH,
                                                     int prmNegate) {
    return NXCatchAll(nxsqlfailure::NXMakeContainsFieldAsCondition(prmIndexFieldNameP,
                                                                   prmContainsCondH, prmNegate),
                      [&]() -> NXCONDITION_HDLS* {
                          const NXStrArg field(prmIndexFieldNameP);
                          const NXHandleRef<NXCONDITIONImpl> condition =
                              NXAbstractImpl::Find<NXCONDITIONImpl>(prmContainsCondH);
                          if (field.empty() || !condition) {
                              return nullptr;
                          }
                          // Any non-zero prmNegate negates, so 5 does the same as 1. If
                          // ContainsTree gives no tree for the field, NewHandle turns that into a
                          // null handle.
                          return NewHandle(NXCONDITIONImpl::ContainsTree(
                              field, condition->Expression(), prmNegate != 0));
                      });
}
