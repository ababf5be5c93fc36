#include "condition/NXCONDITIONImpl.h"

#include <memory>

#include "condition/NXCParser.h"

NXCONDITIONImpl::NXCONDITIONImpl(KCSmartPtr<NXCExpr> expression)
    : NXAbstractImpl(kKind, nullptr), expression_(std::move(expression)) {}

NXCONDITIONImpl::~NXCONDITIONImpl() {
    DeleteChildren();
}

KCString NXCONDITIONImpl::NXGetConditionAsString() const {
    return expression_->Print();
}

KCString NXCONDITIONImpl::NXGetConditionAsNativeString() const {
    return expression_->PrintAsKC(true);
}

NXCONDITIONImpl* NXCONDITIONImpl::NXCloneCondition() const {
    return new NXCONDITIONImpl(expression_);
}

NXCONDITIONImpl* NXCONDITIONImpl::Combine(NXCExpr::ExprKind junction, NXCONDITIONImpl& first,
                                          NXCONDITIONImpl& second) {
    auto combined = std::make_unique<NXCONDITIONImpl>(
        NXCExpr::New(junction, first.expression_, second.expression_));
    NXAbstractImpl* const firstParent = first.GetParent();
    first.SetParent(combined.get());
    try {
        second.SetParent(combined.get());
    } catch (...) {
        // Deleting the new handle must not take the first operand with it:
        // it goes back where it was or, when even that fails, stands alone.
        try {
            first.SetParent(firstParent);
        } catch (...) {
            first.SetParent(nullptr);
        }
        throw;
    }
    return combined.release();
}

KCString NXCONDITIONImpl::ContainsText(const KCString& field, const NXCExpr& condition) {
    return field + KCString(u".Contains(") + condition.PrintAsKC(true) + KCString(u")");
}

KCSmartPtr<NXCExpr> NXCONDITIONImpl::ContainsTree(const KCString& field,
                                                  const KCSmartPtr<NXCExpr>& condition,
                                                  bool negate) {
    NXCParser parser;
    KCSmartPtr<NXCExpr> link = parser.Parse(field);
    if (!link || link->kind != NXCExpr::EXPR_CHAIN) {
        return {};
    }
    // The tree was just parsed: no one else holds it.
    link->kind = NXCExpr::EXPR_CONTAINS;
    link->left = condition;
    return negate ? NXCExpr::New(NXCExpr::EXPR_NOT, link) : link;
}

NXCONDITIONImpl::Given NXCONDITIONImpl::Take(NXCONDITION_HDLS* handle) {
    return Lookup(handle, true);
}

NXCONDITIONImpl::Given NXCONDITIONImpl::Read(NXCONDITION_HDLS* handle) {
    return Lookup(handle, false);
}

NXCONDITIONImpl::Given NXCONDITIONImpl::Lookup(NXCONDITION_HDLS* handle, bool release) {
    if (handle == nullptr) {
        return {};
    }
    const NXHandleRef<NXCONDITIONImpl> condition = Find<NXCONDITIONImpl>(handle);
    if (!condition) {
        return {true, {}};
    }
    // Of two threads that take one condition, the one that claims its end
    // first takes it; to the other the handle is already gone.
    if (release && !condition->ClaimEnd()) {
        return {true, {}};
    }
    Given given{false, condition->expression_};
    if (release) {
        DestroyClaimed(*condition);
    }
    return given;
}
