/*
 * Works out what an argument stands for from the spelling of its name, once, when the operand is
 * made. The role found there steers the rest: the attribute name, the default value and whether
 * the caller must supply a value are each chosen by a switch over it. The constructor takes no
 * type, so the type has to be filled in through GetType before DefaultValue is asked of a role
 * that falls back on it. GetKeyOrder ties the operand to a key through its attribute name.
 */
#include "D4Operand.h"

#include <ostream>

#include "D4Util.h"
#include "KCString.h"
#include "ZTXKey.h"

const char16_t D4Operand::fromPrefix[] = u"from";
const char16_t D4Operand::toPrefix[] = u"to";
const char16_t D4Operand::companyName[] = u"Company";
const char16_t D4Operand::setSizeName[] = u"SetSize";
const char16_t D4Operand::callIDName[] = u"CallID";
const char16_t D4Operand::setCompleteName[] = u"SetComplete";
const char16_t D4Operand::subscriptionIDName[] = u"SubscriptionID";
const char16_t D4Operand::requestNumberName[] = u"RequestNumber";
const char16_t D4Operand::storeIDName[] = u"StoreID";
const char16_t D4Operand::changeModeName[] = u"ChangeMode";
const char16_t D4Operand::actionTypeName[] = u"ActionType";
const char16_t D4Operand::selectionCriteriaName[] = u"SelectionCriteria";
const char16_t D4Operand::setCompleteNo[] = u"N";
const char16_t D4Operand::setCompleteYes[] = u"Y";
const char16_t D4Operand::setCompleteEnd[] = u"T";

namespace {

constexpr char16_t kCommitTimeFromName[] = u"CommitTimeFrom";
constexpr char16_t kCommitTimeToName[] = u"CommitTimeTo";

// Whether `name` is longer than `affix` and begins or ends with it, letter
// case aside.
bool HasAffix(const ZTXString& name, const ZTXString& affix) {
    // Strictly longer: a name that is just "from" or "to" would leave an empty attribute name once
    // the affix is taken off. The test also keeps the subtraction of sizes below from wrapping
    // round.
    if (name.size() <= affix.size()) {
        return false;
    }
    return eq_nocase(name.substr(0, affix.size()), affix) ||
           eq_nocase(name.substr(name.size() - affix.size()), affix);
}

D4Operand::Role RoleOf(const ZTXString& name) {
    // "from" is tested before "to", so a name with both, such as "FromDateTo", is the start of a
    // range. The two commit time names end in an affix as well and are singled out, since they
    // default to null and keep their full names.
    if (HasAffix(name, D4Operand::fromPrefix)) {
        return eq_nocase(name, kCommitTimeFromName) ? D4Operand::kCommitTimeFrom : D4Operand::kFrom;
    }
    if (HasAffix(name, D4Operand::toPrefix)) {
        return eq_nocase(name, kCommitTimeToName) ? D4Operand::kCommitTimeTo : D4Operand::kTo;
    }
    static const char16_t* const kNamedRoles[] = {
        D4Operand::companyName,        D4Operand::setSizeName,
        D4Operand::callIDName,         D4Operand::setCompleteName,
        D4Operand::subscriptionIDName, D4Operand::requestNumberName,
        D4Operand::storeIDName,        D4Operand::changeModeName,
        D4Operand::actionTypeName,     D4Operand::selectionCriteriaName,
    };
    // The table must keep the order of the Role enum from kCompany on, because the role is the
    // index plus kCompany: SetComplete at index 3 gives 2 + 3 = 5, which is kSetComplete.
    for (int i = 0; i < static_cast<int>(std::size(kNamedRoles)); ++i) {
        if (eq_nocase(name, kNamedRoles[i])) {
            return static_cast<D4Operand::Role>(D4Operand::kCompany + i);
        }
    }
    return D4Operand::kOther;
}

// `name` without `affix` at its start, else at its end.  Taking it from the
// end as well matters: "OrderDateFrom" ranges over "OrderDate".
ZTXString WithoutAffix(const ZTXString& name, const ZTXString& affix) {
    // The name must carry the affix at one end, as the end is not checked again below.
    // GetAttributeName keeps to this by calling only for kFrom and kTo, roles that HasAffix has
    // granted.
    if (eq_nocase(name.substr(0, affix.size()), affix)) {
        return name.substr(affix.size());
    }
    return name.substr(0, name.size() - affix.size());
}

const char* ScopeName(D4Operand::Scope scope) {
    switch (scope) {
        case D4Operand::kInOut:
            return "InOut";
        case D4Operand::kOut:
            return "Out";
        default:
            return "In";
    }
}

}  // namespace

D4Operand::D4Operand(unsigned position, const ZTXString& name, Scope scope)
    : name_(name), position_(position), role_(RoleOf(name)), scope_(scope) {}

void D4Operand::Dump(std::ostream& out) const {
    type_.Dump(out);
    out << " " << KCString(name_).AsUTF8() << " // " << ScopeName(scope_);
    if (!nativeName_.empty()) {
        out << " " << KCString(nativeName_).AsUTF8();
    }
}

ZTXString D4Operand::GetAttributeName() const {
    switch (role_) {
        case kFrom:
            return WithoutAffix(name_, fromPrefix);
        case kTo:
            return WithoutAffix(name_, toPrefix);
        default:
            return name_;
    }
}

ZTXData D4Operand::DefaultValue() const {
    switch (role_) {
        case kSetComplete:
            return ZTXData(setCompleteNo);
        case kChangeMode:
            return ZTXData(2);
        case kActionType:
            return ZTXData(1);
        case kCommitTimeFrom:
        case kCommitTimeTo:
            return ZTXData(0, ZTX::kNull);
        default:
            // Only the end of a range asks for the closing value; a range's start and the roles
            // not listed above get the opening one.
            return type_.DefaultValue(role_ == kTo);
    }
}

bool D4Operand::IsMandatory() const {
    if (scope_ == kOut) {
        return false;
    }
    switch (role_) {
        case kFrom:
        case kTo:
        case kCompany:
        case kSetComplete:
        case kChangeMode:
        case kActionType:
        case kCommitTimeFrom:
        case kCommitTimeTo:
            return false;
        default:
            return true;
    }
}

unsigned D4Operand::GetKeyOrder(const ZTXKey& key) const {
    // The cast turns a negative index into a number above any real one, so Order needs a single
    // comparison to catch both a missing attribute and a missing value.
    return static_cast<unsigned>(key.GetAttributeOrder(GetAttributeName()));
}
