#include "condition/NXFieldComparison.h"

#include <vector>

#include "KCDurationEx.h"
#include "NXStrArg.h"
#include "condition/NXCLexer.h"
#include "condition/NXCParser.h"
#include "core/NXSqlValueRead.h"

namespace {

// The chain of a name made of runs of letters joined by points; false for
// a name with anything else in it.  A trailing point adds no segment, a
// leading or doubled one an empty segment.
bool LettersChain(const KCString& field, std::vector<KCString>& chain) {
    const std::u16string_view name = field.view();
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = at;
        while (at < name.size() && NXCLexer::IsLetter(name[at])) {
            ++at;
        }
        const KCString segment(name.substr(start, at - start));
        if (at == name.size()) {
            if (!segment.empty()) {
                chain.push_back(segment);
            }
            return true;
        }
        if (name[at] != u'.') {
            return false;
        }
        chain.push_back(segment);
        ++at;
    }
}

KCSmartPtr<NXCExpr> LeftSide(const KCString& field) {
    std::vector<KCString> chain;
    if (LettersChain(field, chain)) {
        return NXCExpr::NewChain(NXCExpr::EXPR_CHAIN, std::move(chain));
    }
    NXCParser parser;
    return parser.Parse(field);
}

// The constant of a value compared as it is; null for a type that has
// none.
KCSmartPtr<NXCExpr> ValueConstant(const RecordField& field) {
    const FieldValue& value = field.value;
    switch (field.type) {
        case NXFT_RECORD_ID:
        case NXFT_OBJECT_REF:
            return NXCExpr::NewNumber(static_cast<LONG>(value.recordId));
        case NXFT_BOOL:
            return NXCExpr::NewNumber(value.boolValue);
        case NXFT_INT:
        case NXFT_ENUM:
            return NXCExpr::NewNumber(value.intValue);
        case NXFT_DURATION:
            return NXCExpr::NewNumber(value.duration);
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
            return NXCExpr::NewNumber(value.unsignedValue);
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            return NXCExpr::NewNumber(value.doubleValue);
        case NXFT_INT64:
        case NXFT_UINT64:
            return NXCExpr::NewNumber(static_cast<double>(value.int64Value));
        case NXFT_DURATION_EX: {
            KCDurationEx duration;
            // A word whose unit no duration has did not come from one.
            if (!KCDurationEx::FromRaw(static_cast<ULONGLONG>(value.durationEx), &duration)) {
                return {};
            }
            return NXCExpr::NewNumber(static_cast<double>(duration.AsMilliSeconds()) / 1000.0);
        }
        case NXFT_DATETIME:
            return NXCExpr::NewDate(KCDateTime::FromRaw(static_cast<LONG>(value.dateTime)));
        case NXFT_DATETIME_EX:
            return NXCExpr::NewDate(nxsqlvalue::DateTimeExFromBits(value.dateTimeEx)
                                        .AsKCDateTime(KCDateTimeEx::localTimeZone_));
        case NXFT_STRING:
            return NXCExpr::NewString(NXStrArg(value.text));
        default:
            return {};
    }
}

NXCExpr::ExprKind KindOf(NXConditionOperators op, bool pattern) {
    switch (op) {
        case CD_LESS:
            return NXCExpr::EXPR_LT;
        case CD_LESS_OR_EQUAL:
            return NXCExpr::EXPR_LE;
        case CD_EQUAL:
            return pattern ? NXCExpr::EXPR_LIKE : NXCExpr::EXPR_EQ;
        case CD_NOT_EQUAL:
            return pattern ? NXCExpr::EXPR_NOTLIKE : NXCExpr::EXPR_NE;
        case CD_GREATER_OR_EQUAL:
            return NXCExpr::EXPR_GE;
        default:
            return NXCExpr::EXPR_GT;
    }
}

}  // namespace

KCSmartPtr<NXCExpr> NXMakeFieldComparison(const KCString& field, NXConditionOperators op,
                                          const RecordField* value, NXCompareAgainst against) {
    if (field.empty() || op < CD_LESS || op > CD_GREATER || value == nullptr ||
        against < CMPA_VALUE || against > CMPA_FIELD) {
        return {};
    }
    if (against != CMPA_VALUE && value->type != NXFT_STRING) {
        return {};
    }
    KCSmartPtr<NXCExpr> left = LeftSide(field);
    if (!left) {
        return {};
    }
    // The other field is read as the field is, so that every text of the
    // condition (its condition text, its SQL and its native form) compares
    // with that field, as the COM road's does.
    KCSmartPtr<NXCExpr> right =
        against == CMPA_FIELD ? LeftSide(NXStrArg(value->value.text)) : ValueConstant(*value);
    if (!right) {
        return {};
    }
    return NXCExpr::New(KindOf(op, against == CMPA_REGEXP), std::move(left), std::move(right));
}
