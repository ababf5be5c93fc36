/*
 * Rebuilds a condition's expression tree from a text of fields closed by @, some of them preceded
 * by their length. ReadBody reads a left part, an operator code, a value kind and the value, joins
 * them into a node, then calls itself for each further term and folds the result in. Left parts
 * and expression values are condition texts of their own, which ParseText hands to a fresh
 * NXCParser. The reads all advance the one lexer_, so their order is the format itself.
 */
#include "NXCNativeReader.h"

#include <climits>
#include <cstdint>
#include <new>

#include "NXCLexer.h"

namespace {

// Operator codes 1 to 6.
constexpr NXCExpr::ExprKind kComparisonOfCode[] = {
    NXCExpr::EXPR_LT, NXCExpr::EXPR_LE, NXCExpr::EXPR_EQ,
    NXCExpr::EXPR_NE, NXCExpr::EXPR_GE, NXCExpr::EXPR_GT,
};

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
        // Capping inside the loop keeps a long run of digits from overflowing 64 bits. The cap is
        // one past INT_MAX so that -2147483648 survives the negation, while 2147483648 without a
        // sign ends as INT_MAX.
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

// Gives -1 when the text ends before the @, and 0 for an empty field. A written "-1" looks the
// same as a missing field, so callers refuse negatives where a number is required.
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
    // The nested parser gets only the depth still left: with a budget of 10 at level 3, it gets 7.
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
    const LONG leftLength = ReadNumber();
    KCString leftText;
    if (leftLength < 0 || !ReadCharacters(leftLength, leftText) || !ReadAt()) {
        return Status::kMalformed;
    }
    KCSmartPtr<NXCExpr> left;
    if (leftLength > 0) {
        if (Status status = ParseText(leftText, level, left); status != Status::kRead) {
            return status;
        }
    }

    const LONG operatorCode = ReadNumber();
    const LONG valueKind = ReadNumber();
    if (operatorCode < 0 || valueKind < 0) {
        return Status::kMalformed;
    }
    KCString value;
    // These kinds carry a length because their text may itself contain @; the other values simply
    // run up to the next one.
    if (valueKind == kStringValue || valueKind == kPatternValue || valueKind == kExpressionValue) {
        const LONG valueLength = ReadNumber();
        if (valueLength < 0 || !ReadCharacters(valueLength, value) || !ReadAt()) {
            return Status::kMalformed;
        }
    } else if (!ReadUpToAt(value)) {
        return Status::kMalformed;
    }

    // Besides requiring a left side, this keeps operatorCode - 1 inside kComparisonOfCode: code 3
    // picks index 2, EXPR_EQ.
    const bool isComparison = left && operatorCode >= 1 && operatorCode <= 6;
    switch (valueKind) {
        case kNoValue:
            // Without a left part the node stays null here, and the first term below takes its
            // place.
            node = left;
            break;
        case kStringValue:
        case kNumberValue:
        case kDateValue:
        case kExpressionValue: {
            if (!isComparison) {
                return Status::kMalformed;
            }
            KCSmartPtr<NXCExpr> right;
            if (valueKind == kStringValue) {
                right = NXCExpr::NewString(value);
            } else if (valueKind == kNumberValue) {
                right = NXCExpr::NewNumber(value.AsDouble());
            } else if (valueKind == kDateValue) {
                right = NXCExpr::NewDate(KCDateTime(value.AsInt()));
            } else if (ParseText(value, level, right) != Status::kRead) {
                // What is no condition is a text.
                right = NXCExpr::NewString(value);
            }
            node = NXCExpr::New(kComparisonOfCode[operatorCode - 1], left, right);
            break;
        }
        case kPatternValue:
            if (!left || (operatorCode != 3 && operatorCode != 4)) {
                return Status::kMalformed;
            }
            node = NXCExpr::New(operatorCode == 3 ? NXCExpr::EXPR_LIKE : NXCExpr::EXPR_NOTLIKE,
                                left, NXCExpr::NewString(value));
            break;
        default:
            return Status::kMalformed;
    }

    // Each term takes at least four characters, so a count that the text
    // cannot hold ends with the text.
    const LONG termCount = ReadNumber();
    // A missing count reads as -1 and skips the loop, just as 0 does.
    for (LONG i = 0; i < termCount; ++i) {
        const LONG conjunction = ReadNumber();
        if (!ReadAt() || !ReadAt()) {
            return Status::kMalformed;
        }
        KCSmartPtr<NXCExpr> term;
        // Terms of one body share a level; only nesting uses up the budget.
        if (Status status = ReadBody(level + 1, term); status != Status::kRead) {
            return status;
        }
        // Terms fold to the left without precedence: A, then 0 with B, then 1 with C gives (A OR
        // B) AND C. The first term's conjunction is ignored when there is no node yet.
        node =
            node ? NXCExpr::New(conjunction != 0 ? NXCExpr::EXPR_AND : NXCExpr::EXPR_OR, node, term)
                 : term;
    }
    return node ? Status::kRead : Status::kMalformed;
}
