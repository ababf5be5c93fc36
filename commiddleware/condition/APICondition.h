// APICondition: a search condition of the client, built and kept on the
// client's side; the server sees a condition only as the text that another
// call sends.  A condition is a node: its own comparison (KCCondition) and
// the conditions linked to it by AND or by OR (a node holds operands of one
// kind only).  Folding joins the operands into the node's own comparison
// once, until a new link clears the mark.
//
// Links keep the conditions free of cycles and no deeper than a condition
// text can carry (kMaxDepth): a link that would break either is refused and
// changes nothing.  So every walk over a condition (folding, copying,
// releasing, destruction) stays short, however the client links them.
//
// The nodes' conditions, operands and marks are guarded by one lock of all
// conditions, taken before the registry's.
#ifndef COMMIDDLEWARE_CONDITION_APICONDITION_H_
#define COMMIDDLEWARE_CONDITION_APICONDITION_H_

#include <unordered_set>
#include <vector>

#include "KCCondition.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APICondition final : public APIBase {
  public:
    // The longest chain of linked conditions, the node itself counted.
    static constexpr int kMaxDepth = 100;

    // A new empty condition, registered under a handle never given before.
    static KCSmartPtr<APICondition> GetNew();
    // Null for a handle that names no registered condition.
    static KCSmartPtr<APICondition> GetAPIObject(NXCONDITION_HDLS* handle);

    ~APICondition() override;

    NXCONDITION_HDLS* GetHandle() const { return handle_; }

    // The node's own condition becomes `field` `op` the value, compared as
    // `against` says; the caller's record is not changed.  False, leaving
    // no comparison, for an operator that does not exist, a value type
    // without a constant to compare with (0, a condition, a null, a link, a
    // blob, 17, a date or a time alone, codes above 23), a pattern or
    // another field given by no text, or a field-to-field text that does
    // not read: a condition of nothing would select every object.
    bool SetCurrentCondition(const KCString& field, NXConditionOperators op,
                             const RecordField& value, NXCompareAgainst against);
    // 0 when the text is a condition of the clients' condition language,
    // which becomes the node's own; -2, the node unchanged, when it is not.
    int SetCurrentConditionFromString(const KCString& text);

    // The node's own condition with its operands folded in.
    KCCondition GetKCCondition();
    // native 0: the condition-language text; 1: the native text; with a
    // field name: "field.Contains(native text)".
    KCString GetConditionAsString(int native, const NXChar* field);

    // The node that stands for this AND other (this OR other): this node
    // itself, the other appended to its operands, unless it holds operands
    // of the other kind, when a new node holds both.  Null, nothing
    // changed, when the link would make a cycle or too deep a condition.
    KCSmartPtr<APICondition> LinkADD(const KCSmartPtr<APICondition>& other);
    KCSmartPtr<APICondition> LinkOR(const KCSmartPtr<APICondition>& other);

    // A deep copy; each node of it registered under a new handle.
    KCSmartPtr<APICondition> Clone();

    // Unregisters this node's handle and those of all its operands.
    void FreeHandle();

  private:
    explicit APICondition(NXCONDITION_HDLS* handle);

    using Operands = std::vector<KCSmartPtr<APICondition>>;

    KCSmartPtr<APICondition> Link(bool isAnd, const KCSmartPtr<APICondition>& other);
    // Whether `other` may become an operand of this node: it is neither
    // this node nor above it, and the chains through it stay short enough.
    bool Admits(const APICondition& other) const;
    // Whether `other` holds this node, directly or through others.  Links
    // keep every chain within kMaxDepth, so the walk up is as short; each
    // condition is walked once, however many hold it.
    bool HasAbove(const APICondition& other, std::unordered_set<const APICondition*>& seen) const;
    void Append(bool isAnd, const KCSmartPtr<APICondition>& other);
    // Marks the chains above this node and its operands at least `depth`
    // long.
    void LowerOperands(int depth);
    // Raises the heights above this node after it grew.
    void RaiseParents();
    const KCCondition& Fold();
    KCSmartPtr<APICondition> CloneLocked();
    void FreeHandleLocked(std::unordered_set<const APICondition*>& freed);

    NXCONDITION_HDLS* const handle_;
    KCCondition condition_;
    Operands ands_;
    Operands ors_;
    bool folded_ = false;
    // The conditions that hold this one as an operand, once per holding.
    std::vector<APICondition*> parents_;
    // The longest chain of conditions from this node down, itself counted.
    int height_ = 1;
    // How many conditions the longest chain above this node has held, at
    // least: a chain that goes with a released holder still counts, which
    // only ever refuses a link that might have been taken.
    int depth_ = 0;
};

#endif  // COMMIDDLEWARE_CONDITION_APICONDITION_H_
