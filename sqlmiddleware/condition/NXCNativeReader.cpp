/*
 * Reads a condition in its native form, built of fields ended by "@", into an expression tree.
 * ReadBody() takes one condition in a fixed order: left side, operator code, value kind, value,
 * then a counted list of further terms, each again a body one level deeper. Texts that may hold an
 * "@" themselves carry their length in front. The left side and expression values are condition
 * texts, which ParseText() gives to a parser of their own. Characters are consumed as they are
 * read, so the order of the calls is the format.
 */
#include "condition/NXCNativeReader.h"

#include <climits>
#include <cstdint>
#include <new>

namespace {

// Operator codes 1 to 6.
constexpr NXCExpr::ExprKind kComparisonOfCode[] = {
    NXCExpr::EXPR_LT, NXCExpr::EXPR_LE, NXCExpr::EXPR_EQ,
    NXCExpr::EXPR_NE, NXCExpr::EXPR_GE, NXCExpr::EXPR_GT,
};

// The codes as they stand in the text. ReadValue() lets an unknown code pass as a field up to "@";
// MakeCondition() then refuses it.
enum ValueKind : LONG {
    kNoValue = 0,
    kStringValue = 1,
    kNumberValue = 2,
    kDateValue = 3,
    kPatternValue = 4,
    kExpressionValue = 5,
};

bool IsSpace(char16_t unit) {
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

// Leading blanks and a sign allowed, digits up to the first other
// character; a value beyond the 32 bits is held at their end.
LONG ToInteger(const KCString& field) {
    std::size_t i = 0;
    const std::size_t length = field.length();
    while (i < length && IsSpace(field[i])) {
        ++i;
    }
    bool negative = false;
    if (i < length && (field[i] == u'+' || field[i] == u'-')) {
        negative = field[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < length && field[i] >= u'0' && field[i] <= u'9'; ++i) {
        value = value * 10 + (field[i] - u'0');
        // Held one above INT_MAX, so that the next step cannot overflow the 64 bits and INT_MIN
        // can still be reached: "99999999999" stops at 2147483648, which ends as 2147483647, or
        // with a minus as -2147483648.
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) {
            value = static_cast<std::int64_t>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    return static_cast<LONG>(value);
}

}  // namespace

// An empty field, or one without digits, reads as 0; a text that ends before the "@" gives -1.
LONG NXCParser::NativeReader::ReadNumber() {
    KCString field;
    return ReadUpToAt(field) ? ToInteger(field) : -1;
}

bool NXCParser::NativeReader::ReadCharacters(LONG count, KCString& out) {
    for (LONG i = 0; i < count; ++i) {
        const char16_t unit = lexer_.ReadNextChar();
        if (unit == u'\0') {
            return false;
        }
        out += unit;
    }
    return true;
}

bool NXCParser::NativeReader::ReadUpToAt(KCString& out) {
    for (char16_t unit = lexer_.ReadNextChar(); unit != u'@'; unit = lexer_.ReadNextChar()) {
        if (unit == u'\0') {
            return false;
        }
        out += unit;
    }
    return true;
}

NXCParser::NativeReader::Status NXCParser::NativeReader::ParseText(const KCString& text, int level,
                                                                   KCSmartPtr<NXCExpr>& node) {
    // The inner parser gets only the depth that is left, so that texts nested in texts count
    // against one budget: with a budget of 100, level 3 leaves 97.
    NXCParser parser(budget_ - level);
    node = parser.Parse(text);
    if (node) {
        return Status::kRead;
    }
    switch (parser.GetErrorCode()) {
        case kOutOfMemory:
            // Not a fault of the text: the parse that reads it fails alike.
            throw std::bad_alloc();
        case kStackOverflow:
            return Status::kTooDeep;
        default:
            return Status::kMalformed;
    }
}

NXCParser::NativeReader::Status NXCParser::NativeReader::ReadBody(int level,
                                                                  KCSmartPtr<NXCExpr>& node) {
    if (level >= budget_) {
        return Status::kTooDeep;
    }
    KCSmartPtr<NXCExpr> left;
    if (Status status = ReadLeft(level, left); status != Status::kRead) {
        return status;
    }
    const LONG operatorCode = ReadNumber();
    const LONG valueKind = ReadNumber();
    KCString value;
    if (operatorCode < 0 || valueKind < 0 || !ReadValue(valueKind, value)) {
        return Status::kMalformed;
    }
    if (Status status = MakeCondition(level, left, operatorCode, valueKind, value, node);
        status != Status::kRead) {
        return status;
    }
    if (Status status = ReadTerms(level, node); status != Status::kRead) {
        return status;
    }
    // No condition has come about when the left side is empty, the kind is kNoValue and no term
    // follows.
    return node ? Status::kRead : Status::kMalformed;
}

NXCParser::NativeReader::Status NXCParser::NativeReader::ReadLeft(int level,
                                                                  KCSmartPtr<NXCExpr>& left) {
    const LONG length = ReadNumber();
    KCString text;
    if (length < 0 || !ReadCharacters(length, text) || !ReadAt()) {
        return Status::kMalformed;
    }
    // An empty left side is allowed and leaves left null; MakeCondition() and the end of
    // ReadBody() settle whether that will do.
    return length > 0 ? ParseText(text, level, left) : Status::kRead;
}

bool NXCParser::NativeReader::ReadValue(LONG valueKind, KCString& value) {
    if (valueKind == kStringValue || valueKind == kPatternValue || valueKind == kExpressionValue) {
        const LONG length = ReadNumber();
        return length >= 0 && ReadCharacters(length, value) && ReadAt();
    }
    return ReadUpToAt(value);
}

NXCParser::NativeReader::Status NXCParser::NativeReader::MakeCondition(
    int level, const KCSmartPtr<NXCExpr>& left, LONG operatorCode, LONG valueKind,
    const KCString& value, KCSmartPtr<NXCExpr>& node) {
    // The range check also guards the index into kComparisonOfCode below: code 1 takes entry 0,
    // EXPR_LT, and code 6 takes entry 5, EXPR_GT.
    const bool isComparison = left && operatorCode >= 1 && operatorCode <= 6;
    KCSmartPtr<NXCExpr> right;
    switch (valueKind) {
        // The left side is the whole condition, and the operator code is ignored. It may be null:
        // the first term then takes its place.
        case kNoValue:
            node = left;
            return Status::kRead;
        case kStringValue:
            right = NXCExpr::NewString(value);
            break;
        case kNumberValue:
        case kDateValue: {
            // A value that does not read whole as its kind is no value of
            // it: read as far as it goes, it would compare with another.
            bool read = false;
            right = valueKind == kNumberValue ? NXCExpr::NewNumber(value.AsDouble(&read))
                                              : NXCExpr::NewDate(KCDateTime(value.AsInt(&read)));
            if (!read) {
                return Status::kMalformed;
            }
            break;
        }
        case kExpressionValue:
            if (isComparison && ParseText(value, level, right) != Status::kRead) {
                // What is no condition is a text.
                right = NXCExpr::NewString(value);
            }
            break;
        case kPatternValue:
            // Codes 3 and 4 mean equal and not equal in kComparisonOfCode; with a pattern they
            // choose EXPR_LIKE and EXPR_NOTLIKE.
            if (!left || (operatorCode != 3 && operatorCode != 4)) {
                return Status::kMalformed;
            }
            node = NXCExpr::New(operatorCode == 3 ? NXCExpr::EXPR_LIKE : NXCExpr::EXPR_NOTLIKE,
                                left, NXCExpr::NewString(value));
            return Status::kRead;
        default:
            return Status::kMalformed;
    }
    if (!isComparison) {
        return Status::kMalformed;
    }
    node = NXCExpr::New(kComparisonOfCode[operatorCode - 1], left, right);
    return Status::kRead;
}

NXCParser::NativeReader::Status NXCParser::NativeReader::ReadTerms(int level,
                                                                   KCSmartPtr<NXCExpr>& node) {
    // Each term takes at least four characters, so a count that the text
    // cannot hold ends with the text.
    const LONG termCount = ReadNumber();
    for (LONG i = 0; i < termCount; ++i) {
        const LONG conjunction = ReadNumber();
        if (!ReadAt() || !ReadAt()) {
            return Status::kMalformed;
        }
        KCSmartPtr<NXCExpr> term;
        if (Status status = ReadBody(level + 1, term); status != Status::kRead) {
            return status;
        }
        // Terms join strictly from left to right, with no precedence of AND over OR: a, then 0
        // with b, then 1 with c gives (a OR b) AND c. Other groupings come from a term's own list
        // of terms. When nothing stands before the first term, its conjunction is read but has no
        // effect.
        node =
            node ? NXCExpr::New(conjunction != 0 ? NXCExpr::EXPR_AND : NXCExpr::EXPR_OR, node, term)
                 : term;
    }
    return Status::kRead;
}
