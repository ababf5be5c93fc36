// D4Operand: one argument of an operation of a business-object manager.
//
// Its role, read from its name when it is made, tells the operation what
// the argument stands for (the start or end of a range, the company, the
// parts of a subscription's request, ...).
#ifndef D4ADAPTER_SRC_D4OPERAND_H_
#define D4ADAPTER_SRC_D4OPERAND_H_

#include <iosfwd>

#include "D4Type.h"
#include "ZTXData.h"
#include "ZTXTypes.h"

class ZTXKey;

class D4Operand {
  public:
    enum Scope : int {
        kIn = 0,
        kInOut = 1,
        kOut = 2,
    };

    // The roles that the name gives.
    enum Role : int {
        kFrom = 0,  // begins or ends with "from": the start of a range
        kTo = 1,    // begins or ends with "to": its end
        kCompany = 2,
        kSetSize = 3,
        kCallID = 4,
        kSetComplete = 5,
        kSubscriptionID = 6,
        kRequestNumber = 7,
        kStoreID = 8,
        kChangeMode = 9,
        kActionType = 10,
        kSelectionCriteria = 11,
        kCommitTimeFrom = 12,
        kCommitTimeTo = 13,
        kOther = 14,
    };

    static const char16_t fromPrefix[];
    static const char16_t toPrefix[];
    static const char16_t companyName[];
    static const char16_t setSizeName[];
    static const char16_t callIDName[];
    static const char16_t setCompleteName[];
    static const char16_t subscriptionIDName[];
    static const char16_t requestNumberName[];
    static const char16_t storeIDName[];
    static const char16_t changeModeName[];
    static const char16_t actionTypeName[];
    static const char16_t selectionCriteriaName[];
    // The values of the SetComplete flag.
    static const char16_t setCompleteNo[];
    static const char16_t setCompleteYes[];
    static const char16_t setCompleteEnd[];

    D4Operand(unsigned position, const ZTXString& name, Scope scope);

    const ZTXString& GetName() const { return name_; }
    // "RelatedTable.RelatedColumn" of the operand's definition, or empty.
    const ZTXString& GetNativeName() const { return nativeName_; }
    void SetNativeName(const ZTXString& nativeName) { nativeName_ = nativeName; }
    // The operand's place among the operation's operands; for an In or
    // InOut operand, also its place among the call's arguments, since the
    // Out operands come last.
    unsigned GetPosition() const { return position_; }
    // An In operand inserted before it moves an Out operand on.
    void SetPosition(unsigned position) { position_ = position; }
    const D4Type& GetType() const { return type_; }
    D4Type& GetType() { return type_; }
    Role GetRole() const { return role_; }
    Scope GetScope() const { return scope_; }

    // The name of the attribute the operand stands for: for the start or
    // end of a range, the name without its "from" or "to", wherever it
    // stands.
    ZTXString GetAttributeName() const;
    // The value the operand takes when nothing gives it one: the opening
    // value of a range's start, the closing value of its end, the fixed
    // values of the request flags, otherwise the type's smallest value.
    ZTXData DefaultValue() const;
    // Whether only the caller can give the operand its value: true for
    // every input but the bounds of a range, the company and the flags of
    // a request, whose values the adapter knows without being told.
    bool IsMandatory() const;
    // The index in `key` of the attribute the operand stands for (letter
    // case aside); all bits set when the key has none.
    unsigned GetKeyOrder(const ZTXKey& key) const;

    void Dump(std::ostream& out) const;

  private:
    ZTXString name_;
    ZTXString nativeName_;
    unsigned position_;
    D4Type type_;
    Role role_;
    Scope scope_;
};

#endif  // D4ADAPTER_SRC_D4OPERAND_H_
