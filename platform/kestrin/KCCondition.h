// KCCondition: the core library's search condition, in the two texts a
// condition has.
//
// A condition is a comparison ("field op value") followed by terms, each a
// whole condition joined to what stands before it by AND or OR, from the
// left: body, term 1 and term 2 read as ((body conj1 term1) conj2 term2).
// The field is a text of the condition language (a field name, a chain
// "customer.code", a class segment "[Order].number"); the value is a string,
// a number, a date-time, a pattern or an expression.  A condition of value
// kind kNoValue is its field text alone (a condition of the language in its
// own right).  The empty condition has neither field nor terms.
//
// The readable text is the condition language:
//
//     code = "C-1" AND (number > 5 OR name % "A*")
//
// strings in double quotes with inner double quotes doubled, date-times as
// TO_DATE(seconds since 1970), patterns after % (matches) or /= (does not
// match).  The native text is the form the server reads:
//
//     "@@" left-length "@" left "@" operator "@" kind "@" value
//          term-count "@" { conjunction "@" native-text }
//
// where a value of kind 1, 4 or 5 is its length, "@", the text and "@", and
// any other value is its text and "@"; operators 1 < 2 <= 3 = 4 != 5 >= 6 >
// (3 and 4 for patterns: matches, does not match); conjunction 0 is OR, any
// other AND; lengths count 16-bit units.  The empty condition's texts are
// empty.
//
// FromString reads either text.  The readable language it knows is what
// this class writes and what keys and users commonly write: comparisons of
// a field chain with a string, a number, TO_DATE(...), TRUE, FALSE or
// another chain, patterns, "chain IS NULL" (kept as a condition of kind
// kNoValue, "a IS NULL" its field text), AND, OR, parentheses and native
// forms after "@@".  A text from outside is trusted no further than its characters go:
// lengths and counts are checked against the text and nesting is bounded.
#ifndef PLATFORM_KESTRIN_KCCONDITION_H_
#define PLATFORM_KESTRIN_KCCONDITION_H_

#include <cstddef>
#include <vector>

#include "KCDateTime.h"
#include "KCDouble.h"
#include "KCString.h"
#include "WinTypes.h"

class KCCondition {
  public:
    enum Operator : LONG {
        kNoOperator = 0,
        kLess = 1,
        kLessOrEqual = 2,
        kEqual = 3,
        kNotEqual = 4,
        kGreaterOrEqual = 5,
        kGreater = 6,
    };
    enum ValueKind : LONG {
        kNoValue = 0,
        kString = 1,
        kNumber = 2,
        kDate = 3,  // a KCDateTime, its seconds since 1970 as the text
        kPattern = 4,
        kExpression = 5,
    };

    // How deep conditions may nest in a text that FromString reads.
    static constexpr int kMaxDepth = 200;

    // The empty condition.
    KCCondition() = default;
    // "field op value", the value of `kind` given as its text.
    KCCondition(const KCString& field, Operator op, ValueKind kind, const KCString& value);
    // "field op "text"".
    KCCondition(const KCString& field, Operator op, const KCString& text)
        : KCCondition(field, op, kString, text) {}
    // "field op number", whole or not.
    KCCondition(const KCString& field, Operator op, LONG number)
        : KCCondition(field, op, kNumber, KCString::FromInt(number)) {}
    KCCondition(const KCString& field, Operator op, LONGLONG number)
        : KCCondition(field, op, kNumber, KCString::FromInt(number)) {}
    // The number is written so that it reads back as the same double.
    KCCondition(const KCString& field, Operator op, const KCDouble& number)
        : KCCondition(field, op, kNumber, KCString::FromDouble(number.Value())) {}
    // "field op TO_DATE(seconds)".
    KCCondition(const KCString& field, Operator op, const KCDateTime& date)
        : KCCondition(field, op, kDate, KCString::FromInt(date.Raw())) {}

    // "field % pattern": the field matches the pattern.
    friend KCCondition operator%(const KCCondition& field, const KCString& pattern) {
        return KCCondition(field.field_, kEqual, kPattern, pattern);
    }
    // "field /= pattern": the field does not match the pattern.
    friend KCCondition operator/=(const KCCondition& field, const KCString& pattern) {
        return KCCondition(field.field_, kNotEqual, kPattern, pattern);
    }

    bool IsEmpty() const { return field_.empty() && kind_ == kNoValue && terms_.empty(); }

    // Joins `other` as a term: this AND other, this OR other.  Joining the
    // empty condition changes nothing; joining to it takes the other over.
    KCCondition& operator&=(const KCCondition& other) { return Join(true, other); }
    KCCondition& operator|=(const KCCondition& other) { return Join(false, other); }
    friend KCCondition operator&(KCCondition left, const KCCondition& right) {
        return left &= right;
    }
    friend KCCondition operator||(KCCondition left, const KCCondition& right) {
        return left |= right;
    }

    // Replaces the condition by the one `text` holds, readable or native
    // (IsNativeFormat); the empty text gives the empty condition.  False,
    // leaving the condition as it was, for a text it cannot read.
    bool FromString(const KCString& text);
    // The native text when `native` is set, else the readable one.
    KCString ToString(bool native) const;
    // Whether `text` is a native text: it begins with "@@", blanks aside.
    static bool IsNativeFormat(const KCString& text);

    const KCString& GetFieldName() const { return field_; }
    void SetFieldName(const KCString& field) { field_ = field; }
    Operator GetOperator() const { return op_; }
    ValueKind GetValueKind() const { return kind_; }
    const KCString& GetValue() const { return value_; }

    // The conditions joined to this one, in order; whether each was joined
    // by AND.
    std::size_t GetNbSubCondition() const { return terms_.size(); }
    KCCondition& GetSubCondition(std::size_t index) { return terms_[index]; }
    const KCCondition& GetSubCondition(std::size_t index) const { return terms_[index]; }
    bool IsJoinedByAnd(std::size_t index) const { return terms_[index].joinedByAnd_; }

  private:
    class Reader;

    KCCondition& Join(bool isAnd, const KCCondition& other);
    KCString NativeText() const;
    KCString ReadableText() const;
    KCString ReadableBody() const;

    KCString field_;
    Operator op_ = kNoOperator;
    ValueKind kind_ = kNoValue;
    KCString value_;
    std::vector<KCCondition> terms_;
    // How this condition is joined to what stands before it, when it is a
    // term of another.
    bool joinedByAnd_ = true;
};

#endif  // PLATFORM_KESTRIN_KCCONDITION_H_
