#include "condition/APICondition.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "KCDateTime.h"
#include "KCDouble.h"
#include "KCDurationEx.h"
#include "condition/NXCParser.h"
#include "core/ComInText.h"
#include "registry/Shared.h"

namespace {

// Every condition's operands, marks and own condition.
std::recursive_mutex& TreeLock() {
    static std::recursive_mutex lock;
    return lock;
}

const char16_t kNullText[] = u"NULL";

// The empty reference and the empty date-time are compared as "NULL".
bool IsEmptyValue(const RecordField& value) {
    return (value.type == NXFT_OBJECT_REF && value.value.recordId == 0xFFFFFFFFu) ||
           (value.type == NXFT_DATETIME && value.value.dateTime == 0);
}

// The 32-bit value of the types that carry one; none for the others.
bool WordOf(const RecordField& value, LONG* word) {
    const FieldValue& v = value.value;
    switch (value.type) {
        case NXFT_RECORD_ID:
        case NXFT_OBJECT_REF:
            *word = static_cast<LONG>(v.recordId);
            return true;
        case NXFT_BOOL:
            *word = v.boolValue;
            return true;
        case NXFT_INT:
        case NXFT_ENUM:
            *word = v.intValue;
            return true;
        case NXFT_DURATION:
            *word = v.duration;
            return true;
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
            *word = static_cast<LONG>(v.unsignedValue);
            return true;
        default:
            return false;
    }
}

// The date-time-ex of an API record: the time half in the low word, the
// date half in the high word.
KCDateTime LocalDateTimeOf(ULONGLONG bits) {
    return KCDateTimeEx::FromUtc(KCDateEx::FromRaw(static_cast<LONG>(bits >> 32)),
                                 KCTimeEx::FromRaw(static_cast<LONG>(bits & 0xFFFFFFFFu)))
        .AsKCDateTime(KCDateTimeEx::localTimeZone_);
}

// `field` `op` the value as its type says; nothing for a type that has no
// constant to compare with.
std::optional<KCCondition> Comparison(const KCString& field, KCCondition::Operator op,
                                      const RecordField& value) {
    const FieldValue& v = value.value;
    LONG word = 0;
    if (WordOf(value, &word)) {
        return KCCondition(field, op, word);
    }
    switch (value.type) {
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            return KCCondition(field, op, KCDouble(v.doubleValue));
        case NXFT_DATETIME:
            return KCCondition(field, op, KCDateTime::FromRaw(static_cast<LONG>(v.dateTime)));
        case NXFT_DATETIME_EX:
            return KCCondition(field, op, LocalDateTimeOf(v.dateTimeEx));
        case NXFT_INT64:
        case NXFT_UINT64:
            return KCCondition(field, op, static_cast<LONGLONG>(v.int64Value));
        case NXFT_DURATION_EX: {
            // A length in seconds; a word whose unit no duration has did not
            // come from one.
            KCDurationEx duration;
            if (!KCDurationEx::FromRaw(static_cast<ULONGLONG>(v.durationEx), &duration)) {
                return std::nullopt;
            }
            return KCCondition(field, op,
                               KCDouble(static_cast<double>(duration.AsMilliSeconds()) / 1000.0));
        }
        case NXFT_STRING:
            return KCCondition(field, op, KCString(v.text));
        default:
            return std::nullopt;
    }
}

// The texts of the operators for a field-to-field text, one leading "="
// dropped ("==" reads "=").
const char16_t* FieldOperatorText(NXConditionOperators op) {
    static constexpr const char16_t* kTexts[] = {u"<", u"<=", u"=", u"!=", u">=", u">"};
    return kTexts[op];
}

}  // namespace

APICondition::APICondition(NXCONDITION_HDLS* handle) : handle_(handle) {
    ands_.reserve(5);
    ors_.reserve(5);
}

APICondition::~APICondition() {
    std::lock_guard<std::recursive_mutex> hold(TreeLock());
    for (const Operands* operands : {&ands_, &ors_}) {
        for (const KCSmartPtr<APICondition>& operand : *operands) {
            auto& parents = operand->parents_;
            auto held = std::find(parents.begin(), parents.end(), this);
            if (held != parents.end()) {
                parents.erase(held);
            }
        }
    }
}

KCSmartPtr<APICondition> APICondition::GetNew() {
    KCSmartPtr<APICondition> made(new APICondition(NewComHandle<NXCONDITION_HDLS>()));
    Shared::Instance().Register(ComHandleKind::Condition, made->handle_, made);
    return made;
}

KCSmartPtr<APICondition> APICondition::GetAPIObject(NXCONDITION_HDLS* handle) {
    return ::GetAPIObject<APICondition>(handle);
}

bool APICondition::SetCurrentCondition(const KCString& field, NXConditionOperators op,
                                       const RecordField& given, NXCompareAgainst against) {
    // A pattern and another field's name are texts: a value of another type
    // gives neither, rather than a word read as an address.
    if (op < CD_LESS || op > CD_GREATER || (against != CMPA_VALUE && given.type != NXFT_STRING)) {
        return false;
    }
    RecordField value = given;
    if (IsEmptyValue(value)) {
        value.type = NXFT_STRING;
        value.value.text = kNullText;
    }
    std::lock_guard<std::recursive_mutex> hold(TreeLock());
    if (against == CMPA_REGEXP && (op == CD_EQUAL || op == CD_NOT_EQUAL)) {
        const KCCondition alone(field, KCCondition::kNoOperator, KCCondition::kNoValue, KCString());
        const KCString pattern(value.value.text);
        condition_ = op == CD_EQUAL ? alone % pattern : (alone /= pattern);
        return true;
    }
    if (against == CMPA_FIELD) {
        // The whole text is read, however long the names are.
        return condition_.FromString(field + KCString(u" ") + KCString(FieldOperatorText(op)) +
                                     KCString(u" ") + KCString(value.value.text));
    }
    // The API's operators count from 0, the core library's from 1.
    std::optional<KCCondition> made =
        Comparison(field, static_cast<KCCondition::Operator>(op + 1), value);
    if (!made) {
        return false;
    }
    condition_ = std::move(*made);
    return true;
}

int APICondition::SetCurrentConditionFromString(const KCString& text) {
    // One condition language on both roads: the text is judged by the
    // language's own parser, as the SQL road judges it.
    if (!NXCParser().Parse(text)) {
        return -2;
    }
    KCCondition read;
    // What the core library's condition does not hold as comparisons and
    // their terms (NOT, a flag compared with TRUE, arithmetic beside a
    // comparison ...) goes to the server as the text the caller wrote.
    if (!read.FromString(text)) {
        read = KCCondition(text, KCCondition::kNoOperator, KCCondition::kNoValue, KCString());
    }
    std::lock_guard<std::recursive_mutex> hold(TreeLock());
    condition_ = read;
    return 0;
}

KCCondition APICondition::GetKCCondition() {
    std::lock_guard<std::recursive_mutex> hold(TreeLock());
    return Fold();
}

const KCCondition& APICondition::Fold() {
    if (!folded_) {
        folded_ = true;
        for (const KCSmartPtr<APICondition>& operand : ands_) {
            condition_ &= operand->Fold();
        }
        for (const KCSmartPtr<APICondition>& operand : ors_) {
            condition_ |= operand->Fold();
        }
    }
    return condition_;
}

KCString APICondition::GetConditionAsString(int native, const NXChar* field) {
    const KCCondition folded = GetKCCondition();
    if (native == 2 && field != nullptr) {
        return KCString(field) + KCString(u".Contains(") + folded.ToString(true) + KCString(u")");
    }
    return folded.ToString(native == 1);
}

KCSmartPtr<APICondition> APICondition::LinkADD(const KCSmartPtr<APICondition>& other) {
    return Link(true, other);
}

KCSmartPtr<APICondition> APICondition::LinkOR(const KCSmartPtr<APICondition>& other) {
    return Link(false, other);
}

KCSmartPtr<APICondition> APICondition::Link(bool isAnd, const KCSmartPtr<APICondition>& other) {
    std::lock_guard<std::recursive_mutex> hold(TreeLock());
    const Operands& otherKind = isAnd ? ors_ : ands_;
    if (otherKind.empty()) {
        if (!Admits(*other)) {
            return {};
        }
        Append(isAnd, other);
        folded_ = false;
        return KCSmartPtr<APICondition>(this);
    }
    // A new node above both: it adds one to the taller of them.
    if (1 + std::max(height_, other->height_) > kMaxDepth) {
        return {};
    }
    KCSmartPtr<APICondition> joined = GetNew();
    joined->Append(isAnd, KCSmartPtr<APICondition>(this));
    joined->Append(isAnd, other);
    return joined;
}

bool APICondition::Admits(const APICondition& other) const {
    if (&other == this || depth_ + 1 + other.height_ > kMaxDepth) {
        return false;
    }
    // Only a taller condition can stand above this one.
    std::unordered_set<const APICondition*> seen;
    return other.height_ <= height_ || !HasAbove(other, seen);
}

bool APICondition::HasAbove(const APICondition& other,
                            std::unordered_set<const APICondition*>& seen) const {
    for (const APICondition* parent : parents_) {
        if (parent == &other || (seen.insert(parent).second && parent->HasAbove(other, seen))) {
            return true;
        }
    }
    return false;
}

void APICondition::Append(bool isAnd, const KCSmartPtr<APICondition>& other) {
    (isAnd ? ands_ : ors_).push_back(other);
    other->parents_.push_back(this);
    other->LowerOperands(depth_ + 1);
    if (height_ < 1 + other->height_) {
        height_ = 1 + other->height_;
        RaiseParents();
    }
}

void APICondition::RaiseParents() {
    for (APICondition* parent : parents_) {
        if (parent->height_ < 1 + height_) {
            parent->height_ = 1 + height_;
            parent->RaiseParents();
        }
    }
}

void APICondition::LowerOperands(int depth) {
    if (depth_ >= depth) {
        return;
    }
    depth_ = depth;
    for (const Operands* operands : {&ands_, &ors_}) {
        for (const KCSmartPtr<APICondition>& operand : *operands) {
            operand->LowerOperands(depth + 1);
        }
    }
}

KCSmartPtr<APICondition> APICondition::Clone() {
    std::lock_guard<std::recursive_mutex> hold(TreeLock());
    return CloneLocked();
}

KCSmartPtr<APICondition> APICondition::CloneLocked() {
    KCSmartPtr<APICondition> copy = GetNew();
    copy->condition_ = condition_;
    copy->folded_ = folded_;
    for (const KCSmartPtr<APICondition>& operand : ands_) {
        copy->Append(true, operand->CloneLocked());
    }
    for (const KCSmartPtr<APICondition>& operand : ors_) {
        copy->Append(false, operand->CloneLocked());
    }
    return copy;
}

void APICondition::FreeHandle() {
    std::lock_guard<std::recursive_mutex> hold(TreeLock());
    // This node must outlive the walk even when the registry held it last.
    const KCSmartPtr<APICondition> self(this);
    std::unordered_set<const APICondition*> freed;
    FreeHandleLocked(freed);
}

// A condition held twice by one node is freed once.
void APICondition::FreeHandleLocked(std::unordered_set<const APICondition*>& freed) {
    if (!freed.insert(this).second) {
        return;
    }
    Shared::Instance().Unregister(ComHandleKind::Condition, handle_);
    for (const Operands* operands : {&ands_, &ors_}) {
        for (const KCSmartPtr<APICondition>& operand : *operands) {
            operand->FreeHandleLocked(freed);
        }
    }
}
