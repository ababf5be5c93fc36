// NXCONDITIONImpl: the SQL middleware's object behind a condition handle,
// which holds a condition between calls.
//
// A condition handle holds a counted reference to the root of a condition's
// tree (NXCExpr); trees are shared, never copied, so a clone, the AND or
// OR of two conditions, a contains condition and a sort order that
// took a condition over all hold the same nodes, and releasing one handle
// never spoils a tree that something else holds.
//
// Handles own handles apart from trees: the two operands of an AND or OR
// become children of the combined handle, so releasing the combined handle
// releases them too, while releasing an operand first leaves the combined
// tree whole.  A condition handle has no other parent.
//
// Functions that take a condition over (a sort order's filter, an
// object search, a mass deletion, a batch link, a delta) take its handle
// with Take: the handle, and any it owns, is released, and a later release
// of it is answered as for an unknown handle.
#ifndef SQLMIDDLEWARE_NXCONDITIONIMPL_H_
#define SQLMIDDLEWARE_NXCONDITIONIMPL_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "condition/NXCExpr.h"
#include "core/NXAbstractImpl.h"

class NXCONDITIONImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Condition;

    // Registers a handle without a parent for `expression`, which must not
    // be null.
    explicit NXCONDITIONImpl(KCSmartPtr<NXCExpr> expression);
    ~NXCONDITIONImpl() override;

    const KCSmartPtr<NXCExpr>& Expression() const { return expression_; }

    // The condition language.
    KCString NXGetConditionAsString() const;
    // The native form with its leading "@@".
    KCString NXGetConditionAsNativeString() const;
    // A new handle for the same tree; the caller owns it.
    NXCONDITIONImpl* NXCloneCondition() const;

    // A new handle for `first` AND `second` (or OR), which become its
    // children, leaving any combination they belonged to.  One handle may
    // be both operands.
    static NXCONDITIONImpl* Combine(NXCExpr::ExprKind junction, NXCONDITIONImpl& first,
                                    NXCONDITIONImpl& second);

    // `field` followed by ".Contains(", the native form of `condition` and
    // ")": a text of the condition language that holds when the link
    // `field` leads to an object for which `condition` holds.
    static KCString ContainsText(const KCString& field, const NXCExpr& condition);
    // The same as a tree, negated when `negate` is set; null when `field`
    // does not read as a chain of names.
    static KCSmartPtr<NXCExpr> ContainsTree(const KCString& field,
                                            const KCSmartPtr<NXCExpr>& condition, bool negate);

    // What a handle given for a condition stands for.
    struct Given {
        // Neither null nor a condition someone holds: released, used up by
        // an earlier call, of another kind or never made.  Only a null
        // handle means "no condition"; taken for none, such a handle would
        // widen a deletion, a search or a delta to the whole class.
        bool unheld = false;
        // The condition's tree; null for no condition and for an unheld
        // handle.
        KCSmartPtr<NXCExpr> expression;
    };

    // Takes the condition behind `handle` over: its tree is read and its
    // handle released, its end claimed first, so that a release by another
    // thread meets either the whole condition or no handle at all, never a
    // condition that turns into none halfway.
    static Given Take(NXCONDITION_HDLS* handle);
    // Reads the condition behind `handle` the same way and leaves its
    // handle: for a call that takes the condition over only once it knows
    // it can use it, and then releases the handle with Take.
    static Given Read(NXCONDITION_HDLS* handle);

  private:
    static Given Lookup(NXCONDITION_HDLS* handle, bool release);

    const KCSmartPtr<NXCExpr> expression_;
};

#endif  // SQLMIDDLEWARE_NXCONDITIONIMPL_H_
