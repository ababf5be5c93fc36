/*
 * Reads, joins and writes conditions, each a comparison (field, operator, value kind, value) with
 * a list of further conditions that AND or OR attaches to it. FromString runs the recursive Reader
 * over a text, which builds the tree through Join; ToString writes the tree as readable or as
 * native text. The Reader takes a native text, opened by "@@", wherever a primary may stand, so
 * both forms share one path. Terms apply from left to right, and the readable form sets
 * parentheses to keep that order when it is read again.
 */
#include "KCCondition.h"

#include <cstdint>

#include "KCDateTime.h"

namespace {

// " < " and so on; a blank for an operator that is none.
KCString OperatorText(KCCondition::Operator op) {
    // Indexed by the operator itself, so the order must follow the enumerators from kNoOperator to
    // kGreater; the value 3, for one, gives " = ".
    static constexpr const char16_t* kTexts[] = {u" ",    u" < ",  u" <= ", u" = ",
                                                 u" != ", u" >= ", u" > "};
    return op >= KCCondition::kNoOperator && op <= KCCondition::kGreater ? kTexts[op] : kTexts[0];
}

bool IsWhiteSpace(char16_t unit) {
    // Tab to carriage return takes in line feed, vertical tab and form feed. Blanks beyond ASCII,
    // such as U+00A0, are name units by IsNameUnit and separate nothing.
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

bool IsDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

// Letters of any script, digits and "_" make names; so do the units of
// non-ASCII characters, surrogates included.
bool IsNameUnit(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || IsDigit(unit) ||
           unit == u'_' || unit >= 0x80;
}

// Doubles each quote inside the text, which TakeString undoes: say "hi" becomes "say ""hi""".
KCString Quoted(const KCString& text) {
    KCString quoted(u"\"");
    for (char16_t unit : text.view()) {
        quoted += unit;
        if (unit == u'"') {
            quoted += unit;
        }
    }
    quoted += u'"';
    return quoted;
}

// "5@hello@": a text with its length in front.
KCString Counted(const KCString& text) {
    // The length counts the same units that ReadUnits takes, so the text may itself hold "@" or
    // quotes without an escape.
    return KCString::FromInt(static_cast<std::int64_t>(text.length())) + KCString(u"@") + text +
           KCString(u"@");
}

// NativeText and ReadNative both ask this, so that they agree on which values carry a length.
// Values of the other kinds run up to the next "@" and so must not contain one.
bool HasCountedValue(KCCondition::ValueKind kind) {
    return kind == KCCondition::kString || kind == KCCondition::kPattern ||
           kind == KCCondition::kExpression;
}

KCString Trimmed(KCString text) {
    return text.LTrim(u" \t\r\n\v\f").RTrim(u" \t\r\n\v\f");
}

}  // namespace

// Reads a readable or native text.  Each function stands on the first unit
// it reads and leaves the position after what it read; on failure the
// position does not matter, as the whole read fails.
class KCCondition::Reader {
  public:
    // Keeps a reference, so the text must outlive the reader.
    explicit Reader(const KCString& text) : text_(text) {}

    bool ReadAll(KCCondition& out) {
        SkipBlanks();
        if (AtEnd()) {
            out = KCCondition();
            return true;
        }
        if (!ReadOr(0, out)) {
            return false;
        }
        SkipBlanks();
        // Anything left over fails the read: in "a ! b" the lone "!" is no operator, so "a" is
        // read as a whole condition and the rest is refused here.
        return AtEnd();
    }

  private:
    bool AtEnd() const { return at_ >= text_.length(); }
    char16_t Peek(std::size_t ahead = 0) const {
        // Past the end this gives a null unit, which matches no keyword, operator or name, so
        // callers can look ahead without a length check.
        return at_ + ahead < text_.length() ? text_[at_ + ahead] : u'\0';
    }
    void SkipBlanks() {
        while (!AtEnd() && IsWhiteSpace(text_[at_])) {
            ++at_;
        }
    }
    // Whether the keyword stands here (letter case aside) as a word of its
    // own; consumed when it does.
    bool TakeKeyword(const char16_t* keyword) {
        const KCString word(keyword);
        // The unit after the word must not continue a name, else the start of "ORDER" would be
        // taken for OR.
        if (text_.Mid(at_, word.length()).Compare(word, KCString::kNoCase) != 0 ||
            IsNameUnit(Peek(word.length()))) {
            return false;
        }
        at_ += word.length();
        return true;
    }
    // NOT, AND and OR join conditions and are never a name: "NOT -a < 1"
    // is no difference of the names NOT and a.
    bool AtJunctionWord() {
        const std::size_t mark = at_;
        const bool found = TakeKeyword(u"NOT") || TakeKeyword(u"AND") || TakeKeyword(u"OR");
        at_ = mark;
        return found;
    }

    // ORs of ANDs of primaries, each list folded from the left.
    bool ReadOr(int depth, KCCondition& out) { return ReadJunction(depth, false, out); }

    bool ReadJunction(int depth, bool ands, KCCondition& out) {
        // One function serves both levels: the parts of an OR list are AND lists, and the parts of
        // an AND list are primaries, so AND binds tighter. In "a OR b AND c" the second part is b
        // already joined with c, and OR then attaches that group to a.
        auto readPart = [&](KCCondition& part) {
            return ands ? ReadPrimary(depth, part) : ReadJunction(depth, true, part);
        };
        if (!readPart(out)) {
            return false;
        }
        for (SkipBlanks(); TakeKeyword(ands ? u"AND" : u"OR"); SkipBlanks()) {
            KCCondition term;
            if (!readPart(term)) {
                return false;
            }
            out.Join(ands, term);
        }
        return true;
    }

    bool ReadPrimary(int depth, KCCondition& out) {
        // Depth grows with each nested parenthesis or native text; the limit bounds the recursion,
        // so that a deeply nested text fails instead of exhausting the stack.
        if (depth >= kMaxDepth) {
            return false;
        }
        SkipBlanks();
        if (Peek() == u'@' && Peek(1) == u'@') {
            at_ += 2;
            return ReadNative(depth + 1, out);
        }
        if (Peek() == u'(') {
            ++at_;
            if (!ReadOr(depth + 1, out)) {
                return false;
            }
            SkipBlanks();
            if (Peek() != u')') {
                return false;
            }
            ++at_;
            return true;
        }
        return ReadComparison(depth, out);
    }

    bool ReadComparison(int depth, KCCondition& out) {
        const std::size_t leftBegin = at_;
        if (!SkipOperand(depth)) {
            return false;
        }
        const KCString left = Trimmed(text_.Mid(leftBegin, at_ - leftBegin));
        SkipBlanks();
        // The form has no operator for a missing value: "a IS NULL" is a
        // condition text of its own.
        if (TakeKeyword(u"IS")) {
            SkipBlanks();
            if (!TakeKeyword(u"NULL")) {
                return false;
            }
            out = KCCondition(left + KCString(u" IS NULL"), kNoOperator, kNoValue, KCString());
            return true;
        }
        const Comparison comparison = TakeOperator();
        if (comparison.op == kNoOperator) {
            out = KCCondition(left, kNoOperator, kNoValue, KCString());
            return true;
        }
        SkipBlanks();
        if (comparison.isPattern) {
            KCString pattern;
            if (!TakeString(pattern)) {
                return false;
            }
            out = KCCondition(left, comparison.op, kPattern, pattern);
            return true;
        }
        const std::size_t valueBegin = at_;
        ValueKind kind = kExpression;
        KCString value;
        // Tried as a single literal first. In "a < 5 + b" the 5 is taken, but a "+" follows, so
        // the position goes back and the whole "5 + b" is kept as an expression; in "a < 5 AND b"
        // the 5 stays a number.
        if (!ClassifyValue(kind, value)) {
            at_ = valueBegin;
            if (!SkipOperand(depth)) {
                return false;
            }
            kind = kExpression;
            value = Trimmed(text_.Mid(valueBegin, at_ - valueBegin));
        }
        out = KCCondition(left, comparison.op, kind, value);
        return true;
    }

    struct Comparison {
        Operator op;
        // % (matches, kEqual) and /= (does not match, kNotEqual).
        bool isPattern;
    };

    Comparison TakeOperator() {
        const char16_t first = Peek();
        const char16_t second = Peek(1);
        auto take = [this](std::size_t units, Operator op, bool isPattern = false) {
            at_ += units;
            return Comparison{op, isPattern};
        };
        // Two-unit operators are tested before their first unit alone, else "<=" would be read as
        // "<" with a stray "=". A case that finds no operator consumes nothing.
        switch (first) {
            case u'=':
                return take(second == u'=' ? 2 : 1, kEqual);
            case u'!':
                return second == u'=' ? take(2, kNotEqual) : Comparison{kNoOperator, false};
            case u'<':
                if (second == u'>') {
                    return take(2, kNotEqual);
                }
                return second == u'=' ? take(2, kLessOrEqual) : take(1, kLess);
            case u'>':
                return second == u'=' ? take(2, kGreaterOrEqual) : take(1, kGreater);
            case u'%':
                return take(1, kEqual, true);
            case u'/':
                return second == u'=' ? take(2, kNotEqual, true) : Comparison{kNoOperator, false};
            default:
                return Comparison{kNoOperator, false};
        }
    }

    // A value that is a string, a number or a date-time of its own, and
    // nothing else before the next AND, OR, ")" or the end.
    bool ClassifyValue(ValueKind& kind, KCString& value) {
        if (Peek() == u'"') {
            if (!TakeString(value)) {
                return false;
            }
            kind = kString;
        } else if (TakeNumber(value)) {
            kind = kNumber;
        } else if (TakeKeyword(u"TO_DATE")) {
            if (!TakeDate(value)) {
                return false;
            }
            kind = kDate;
        } else {
            return false;
        }
        // A literal counts only when the operand ends right after it. On failure the position and
        // `value` may already have changed; the caller resets both.
        return EndsOperand();
    }

    bool EndsOperand() {
        const std::size_t mark = at_;
        SkipBlanks();
        const bool ends = AtEnd() || Peek() == u')' || TakeKeyword(u"AND") || TakeKeyword(u"OR");
        at_ = mark;
        return ends;
    }

    bool TakeString(KCString& out) {
        if (Peek() != u'"') {
            return false;
        }
        ++at_;
        out = KCString();
        while (!AtEnd()) {
            const char16_t unit = text_[at_++];
            if (unit == u'"') {
                // A doubled quote stands for one, a single quote ends the string: "a""b" gives
                // a"b. A text that ends before the closing quote fails.
                if (Peek() != u'"') {
                    return true;
                }
                ++at_;
            }
            out += unit;
        }
        return false;
    }

    // A decimal number with an optional sign, fraction and exponent.
    bool TakeNumber(KCString& out) {
        std::size_t end = at_;
        if (end < text_.length() && (text_[end] == u'-' || text_[end] == u'+')) {
            ++end;
        }
        const std::size_t digits = end;
        while (end < text_.length() && (IsDigit(text_[end]) || text_[end] == u'.')) {
            ++end;
        }
        if (end == digits) {
            return false;
        }
        if (end < text_.length() && (text_[end] == u'e' || text_[end] == u'E')) {
            std::size_t exponent = end + 1;
            if (exponent < text_.length() && (text_[exponent] == u'-' || text_[exponent] == u'+')) {
                ++exponent;
            }
            // The exponent is taken only with at least one digit. In "1e" the end stays before the
            // "e", which then counts as a name unit, so the number is refused below.
            if (exponent < text_.length() && IsDigit(text_[exponent])) {
                end = exponent;
                while (end < text_.length() && IsDigit(text_[end])) {
                    ++end;
                }
            }
        }
        if (IsNameUnit(end < text_.length() ? text_[end] : u'\0')) {
            return false;
        }
        bool ok = false;
        const KCString number = text_.Mid(at_, end - at_);
        number.AsDouble(&ok);
        if (!ok) {
            return false;
        }
        out = number[0] == u'+' ? number.Mid(1) : number;
        at_ = end;
        return true;
    }

    // "(seconds)" or "("text")" after TO_DATE: the date-time's seconds.
    bool TakeDate(KCString& out) {
        SkipBlanks();
        if (Peek() != u'(') {
            return false;
        }
        ++at_;
        SkipBlanks();
        KCString text;
        if (TakeString(text)) {
            KCDateTime date;
            if (!date.FromString(text, KCDateTime::localTimeZone).IsNull()) {
                return false;
            }
            // Both forms end as a whole number, so a date given as text is written back as TO_DATE
            // with its seconds.
            out = KCString::FromInt(date.Raw());
        } else if (KCString number; TakeNumber(number)) {
            bool ok = false;
            out = KCString::FromInt(number.AsLong(&ok));
            if (!ok) {
                return false;
            }
        } else {
            return false;
        }
        SkipBlanks();
        if (Peek() != u')') {
            return false;
        }
        ++at_;
        return true;
    }

    // operand := unary { ("+" | "-" | "*" | "/") unary }
    bool SkipOperand(int depth) {
        if (!SkipUnary(depth)) {
            return false;
        }
        for (;;) {
            // Blanks are skipped only to see whether an operator follows; if none does, the
            // position returns to the end of the operand, where the caller cuts its text. "/=" is
            // left alone because it is the negated pattern comparison, not a division.
            const std::size_t mark = at_;
            SkipBlanks();
            const char16_t unit = Peek();
            const bool arithmetic =
                unit == u'+' || unit == u'-' || unit == u'*' || (unit == u'/' && Peek(1) != u'=');
            if (!arithmetic) {
                at_ = mark;
                return true;
            }
            ++at_;
            if (!SkipUnary(depth)) {
                return false;
            }
        }
    }

    bool SkipUnary(int depth) {
        if (depth >= kMaxDepth) {
            return false;
        }
        SkipBlanks();
        while (Peek() == u'-' || Peek() == u'+') {
            ++at_;
            SkipBlanks();
        }
        KCString ignored;
        if (Peek() == u'"') {
            return TakeString(ignored);
        }
        if (IsDigit(Peek()) || (Peek() == u'.' && IsDigit(Peek(1)))) {
            return TakeNumber(ignored);
        }
        if (Peek() == u'(') {
            ++at_;
            if (!SkipOperand(depth + 1)) {
                return false;
            }
            SkipBlanks();
            if (Peek() != u')') {
                return false;
            }
            ++at_;
            return true;
        }
        return SkipChain(depth);
    }

    // chain := segment { "." segment }, segment := name [ "(" ... ")" ] |
    // "[" ... "]"
    bool SkipChain(int depth) {
        for (;;) {
            // Brackets take any units up to the next "]", so a name that holds blanks or equals a
            // junction word can be written, as in "[or]".
            if (Peek() == u'[') {
                ++at_;
                while (!AtEnd() && Peek() != u']') {
                    ++at_;
                }
                if (AtEnd()) {
                    return false;
                }
                ++at_;
            } else {
                // Tested for each bare segment, so neither "and" nor "a.and" is read as a name.
                if (AtJunctionWord()) {
                    return false;
                }
                const std::size_t begin = at_;
                while (IsNameUnit(Peek())) {
                    ++at_;
                }
                if (at_ == begin) {
                    return false;
                }
                if (Peek() == u'(' && !SkipArguments(depth + 1)) {
                    return false;
                }
            }
            if (Peek() != u'.') {
                return true;
            }
            ++at_;
        }
    }

    // Balanced parentheses, strings inside them read as strings.
    bool SkipArguments(int depth) {
        if (depth >= kMaxDepth) {
            return false;
        }
        ++at_;
        while (!AtEnd()) {
            KCString ignored;
            switch (Peek()) {
                case u')':
                    ++at_;
                    return true;
                case u'(':
                    if (!SkipArguments(depth + 1)) {
                        return false;
                    }
                    break;
                case u'"':
                    // Strings are stepped over whole, so the quoted parenthesis in f(")") does not
                    // close the list.
                    if (!TakeString(ignored)) {
                        return false;
                    }
                    break;
                default:
                    ++at_;
                    break;
            }
        }
        return false;
    }

    // The body of a native text, the "@@" read: see the header.
    bool ReadNative(int depth, KCCondition& out) {
        if (depth >= kMaxDepth) {
            return false;
        }
        LONG leftLength = 0;
        LONG op = 0;
        LONG kind = 0;
        KCString left;
        KCString value;
        // The reads rely on the left-to-right order of ||, each starting where the one before
        // stopped. Field a, operator " = " and string hello make "@@1@a@3@k@5@hello@0@", where k
        // stands for the number of the kind and the final 0 says that no terms follow.
        if (!ReadNativeNumber(leftLength) || !ReadUnits(leftLength, left) || !TakeAt() ||
            !ReadNativeNumber(op) || op < kNoOperator || op > kGreater || !ReadNativeNumber(kind) ||
            kind < kNoValue || kind > kExpression) {
            return false;
        }
        if (HasCountedValue(static_cast<ValueKind>(kind))) {
            LONG valueLength = 0;
            if (!ReadNativeNumber(valueLength) || !ReadUnits(valueLength, value) || !TakeAt()) {
                return false;
            }
        } else if (!ReadUpToAt(value)) {
            return false;
        }
        // A value needs an operator, a condition without a value needs a field, and a pattern can
        // only match or not match.
        if ((kind != kNoValue && op == kNoOperator) || (kind == kNoValue && left.empty()) ||
            (kind == kPattern && op != kEqual && op != kNotEqual)) {
            return false;
        }
        out = KCCondition(left, static_cast<Operator>(op), static_cast<ValueKind>(kind), value);
        LONG termCount = 0;
        if (!ReadNativeNumber(termCount) || termCount < 0) {
            return false;
        }
        for (LONG i = 0; i < termCount; ++i) {
            LONG conjunction = 0;
            KCCondition term;
            // In "1@@@" the first "@" ends the conjunction number and the other two open the term,
            // whose body ReadNative then reads. A number of 0 joins by OR, any other by AND.
            if (!ReadNativeNumber(conjunction) || !TakeAt() || !TakeAt() ||
                !ReadNative(depth + 1, term)) {
                return false;
            }
            out.Join(conjunction != 0, term);
        }
        return true;
    }

    bool TakeAt() {
        if (Peek() != u'@') {
            return false;
        }
        ++at_;
        return true;
    }

    bool ReadUpToAt(KCString& out) {
        const std::size_t end = text_.Find(u"@", at_);
        if (end == KCString::npos) {
            return false;
        }
        out = text_.Mid(at_, end - at_);
        at_ = end + 1;
        return true;
    }

    // A whole number before the next "@"; a length or count larger than
    // the rest of the text cannot be right and is refused with it.
    bool ReadNativeNumber(LONG& out) {
        KCString field;
        if (!ReadUpToAt(field) || field.empty()) {
            return false;
        }
        bool ok = false;
        out = field.AsLong(&ok);
        // Negative numbers pass here; the callers that need a length, a count or an enumerator
        // refuse them.
        return ok && (out < 0 || static_cast<std::size_t>(out) <= text_.length());
    }

    bool ReadUnits(LONG count, KCString& out) {
        // The subtraction cannot wrap, since the position never passes the end of the text.
        if (count < 0 || static_cast<std::size_t>(count) > text_.length() - at_) {
            return false;
        }
        out = text_.Mid(at_, static_cast<std::size_t>(count));
        at_ += static_cast<std::size_t>(count);
        return true;
    }

    const KCString& text_;
    std::size_t at_ = 0;
};

KCCondition::KCCondition(const KCString& field, Operator op, ValueKind kind, const KCString& value)
    : field_(field), op_(op), kind_(kind), value_(value) {}

// Terms apply in the order joined: a, then b by AND, then c by OR means (a AND b) OR c. An empty
// `other` changes nothing.
KCCondition& KCCondition::Join(bool isAnd, const KCCondition& other) {
    if (other.IsEmpty()) {
        return *this;
    }
    if (IsEmpty()) {
        // An empty condition becomes `other`, and `isAnd` has nothing to join. The flag tells how
        // this condition hangs on its own parent, so it must survive the assignment.
        const bool joinedByAnd = joinedByAnd_;
        *this = other;
        joinedByAnd_ = joinedByAnd;
        return *this;
    }
    terms_.push_back(other);
    terms_.back().joinedByAnd_ = isAnd;
    return *this;
}

bool KCCondition::FromString(const KCString& text) {
    // Reads into a separate condition, so that a failed read leaves this one as it was; a
    // successful one still keeps this condition's own conjunction flag.
    KCCondition read;
    Reader reader(text);
    if (!reader.ReadAll(read)) {
        return false;
    }
    const bool joinedByAnd = joinedByAnd_;
    *this = read;
    joinedByAnd_ = joinedByAnd;
    return true;
}

bool KCCondition::IsNativeFormat(const KCString& text) {
    // LTrim works in place, hence the copy. The blanks are those that ReadAll skips, and only the
    // two opening marks are tested, not the rest of the text.
    KCString trimmed = text;
    trimmed.LTrim(u" \t\r\n\v\f");
    return trimmed.length() >= 2 && trimmed[0] == u'@' && trimmed[1] == u'@';
}

KCString KCCondition::ToString(bool native) const {
    if (IsEmpty()) {
        return KCString();
    }
    return native ? NativeText() : ReadableText();
}

KCString KCCondition::NativeText() const {
    // Writes the parts in exactly the order in which ReadNative takes them; the two must change
    // together.
    KCString text(u"@@");
    text += Counted(field_);
    text += KCString::FromInt(op_) + KCString(u"@") + KCString::FromInt(kind_) + KCString(u"@");
    text += HasCountedValue(kind_) ? Counted(value_) : value_ + KCString(u"@");
    text += KCString::FromInt(static_cast<std::int64_t>(terms_.size())) + KCString(u"@");
    for (const KCCondition& term : terms_) {
        text += term.joinedByAnd_ ? u"1@" : u"0@";
        text += term.NativeText();
    }
    return text;
}

KCString KCCondition::ReadableBody() const {
    switch (kind_) {
        case kNoValue:
            return field_;
        case kString:
            return field_ + OperatorText(op_) + Quoted(value_);
        case kDate:
            return field_ + OperatorText(op_) + KCString(u"TO_DATE(") + value_ + KCString(u")");
        case kPattern:
            return field_ + KCString(op_ == kNotEqual ? u" /= " : u" % ") + Quoted(value_);
        default:
            return field_ + OperatorText(op_) + value_;
    }
}

KCString KCCondition::ReadableText() const {
    KCString text = ReadableBody();
    // A field without a value may hold a condition text such as "a IS NULL", so it is closed off
    // before terms are attached.
    if (kind_ == kNoValue && !terms_.empty()) {
        text = KCString(u"(") + text + KCString(u")");
    }
    for (std::size_t i = 0; i < terms_.size(); ++i) {
        const KCCondition& term = terms_[i];
        KCString termText = term.ReadableText();
        // A term with terms of its own is a group: without the parentheses, a AND (b OR c) would
        // read back as (a AND b) OR c.
        if (!term.terms_.empty()) {
            termText = KCString(u"(") + termText + KCString(u")");
        }
        // A change of conjunction closes what stands before it, so that the
        // text reads back in the order the terms join.
        if (i > 0 && terms_[i - 1].joinedByAnd_ != term.joinedByAnd_) {
            // For a, OR b, AND c this gives "(a OR b) AND c"; without the parentheses, AND would
            // bind b to c first.
            text = KCString(u"(") + text + KCString(u")");
        }
        text += term.joinedByAnd_ ? u" AND " : u" OR ";
        text += termText;
    }
    return text;
}
