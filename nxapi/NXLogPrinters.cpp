/*
 * Turns the arguments and results of API calls into text for the call log. An overload of
 * NXLogPrint handles each type; most record printers write braces and stream their fields through
 * Members, which separates them and calls NXLogPrint for each, so nested records and arrays follow
 * the same path. Field values go through NXLogPrintValue, where the type tag decides which member
 * is read. Text from callers ends in PrintQuoted, which keeps it on one line. The functions share
 * no state beyond the stream they append to.
 */
#include "NXLogPrinters.h"

#include <array>

#include "KCDateTime.h"
#include "KCDurationEx.h"
#include "NXStrArg.h"
#include "SQLValue.h"

namespace {

// "{" and "}" around a text of 38 units with dashes where a GUID has them.
bool IsBracedGuid(const KCString& text) {
    // 32 digits, four dashes and two braces make 38 units.
    constexpr std::size_t kLength = 38;
    if (text.length() != kLength || text[0] != u'{' || text[kLength - 1] != u'}') {
        return false;
    }
    // With the brace at 0, groups of 8, 4, 4 and 4 digits put the dashes at 9, 14, 19 and 24. The
    // units between them are not compared.
    for (std::size_t dash : {9, 14, 19, 24}) {
        if (text[dash] != u'-') {
            return false;
        }
    }
    return true;
}

// A unit that a reader of the log could take for the end of a line or for
// no character: C0 and C1 controls, DEL, and the line and paragraph
// separators.
bool IsControl(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029;
}

void PrintEscaped(KCStringStream& out, char16_t unit) {
    switch (unit) {
        case u'\n':
            out << u"\\n";
            return;
        case u'\r':
            out << u"\\r";
            return;
        case u'\t':
            out << u"\\t";
            return;
        default:
            break;
    }
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out << u"\\u" << kHex[(unit >> 12) & 0xF] << kHex[(unit >> 8) & 0xF] << kHex[(unit >> 4) & 0xF]
        << kHex[unit & 0xF];
}

// The condition language's string quoting, double quotes around the text
// and each inner double quote doubled, with the text's control characters
// escaped and its backslashes doubled: a name or text that a caller gives
// may hold a line end, and written as it stands it would split its call's
// line in two, so that the log showed a call that was never made.
void PrintQuoted(KCStringStream& out, std::u16string_view text) {
    out << u'"';
    for (char16_t unit : text) {
        if (unit == u'"') {
            out << u"\"\"";
        } else if (unit == u'\\') {
            out << u"\\\\";
        } else if (IsControl(unit)) {
            PrintEscaped(out, unit);
        } else {
            out << unit;
        }
    }
    out << u'"';
}

void PrintSql(KCStringStream& out, const SQLValue& value) {
    out << value.AsString(nullptr);
}

// Separates the members of a record.
class Members {
  public:
    // Made afresh for each record, so first_ starts true: members a, b and c give "a, b, c" with
    // no separator at either end.
    explicit Members(KCStringStream& out) : out_(out) {}

    template <typename T>
    Members& operator<<(const T& member) {
        if (!first_) {
            out_ << u", ";
        }
        first_ = false;
        NXLogPrint(out_, member);
        return *this;
    }

  private:
    KCStringStream& out_;
    bool first_ = true;
};

template <typename T, std::size_t N>
void PrintByName(KCStringStream& out, T value, const std::array<const char16_t*, N>& names) {
    // A negative value turns into a very large index, so this single comparison rejects both ends
    // of the range. With six names, value 5 prints the last name and value 6 prints as the number
    // 6.
    auto index = static_cast<std::size_t>(value);
    if (index < names.size()) {
        out << names[index];
    } else {
        out << static_cast<INT>(value);
    }
}

}  // namespace

void NXLogPrint(KCStringStream& out, NXLogText text) {
    out << text.text;
}

void NXLogPrint(KCStringStream& out, NXLogQuoted text) {
    PrintQuoted(out, text.text);
}

void NXLogPrint(KCStringStream& out, NXConditionOperators op) {
    // The position in the array is the operator's numeric value, so the names must stay in the
    // order of the enumerators.
    static constexpr std::array<const char16_t*, 6> kNames = {
        u"CD_LESS",      u"CD_LESS_OR_EQUAL",    u"CD_EQUAL",
        u"CD_NOT_EQUAL", u"CD_GREATER_OR_EQUAL", u"CD_GREATER"};
    PrintByName(out, op, kNames);
}

void NXLogPrint(KCStringStream& out, NXCompareAgainst against) {
    static constexpr std::array<const char16_t*, 3> kNames = {u"CMPA_VALUE", u"CMPA_REGEXP",
                                                              u"CMPA_FIELD"};
    PrintByName(out, against, kNames);
}

void NXLogPrint(KCStringStream& out, const NXChar* text) {
    if (text == nullptr) {
        // Written without quotes, which tells a null pointer from a text that happens to read
        // (NULL).
        out << u"(NULL)";
        return;
    }
    NXLogPrint(out, NXStrArg(text));
}

void NXLogPrint(KCStringStream& out, const KCString& text) {
    if (IsBracedGuid(text)) {
        // GUIDs all print as the same fixed word, so lines that differ only in a GUID read alike.
        // Text passed as NXLogQuoted skips this test and shows its GUID.
        out << u"\"{GUID}\"";
    } else {
        PrintQuoted(out, text.view());
    }
}

void NXLogPrint(KCStringStream& out, NXMETA_HDLS*) {
    out << u'?';
}

void NXLogPrintValue(KCStringStream& out, NXFieldType type, const FieldValue& value) {
    out << u'{' << static_cast<INT>(type) << u", ";
    // The tag must match the member that was filled in, since nothing else says how to read the
    // value. A type n that no case names prints as "{n, }".
    switch (type) {
        case NXFT_RECORD_ID:
        case NXFT_BOOL:
        case NXFT_INT:
        case NXFT_DURATION:
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
        case NXFT_ENUM:
        case NXFT_OBJECT_REF:
            out << value.intValue;
            break;
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            PrintSql(out, SQLValue(value.doubleValue));
            break;
        case NXFT_DATETIME:
            PrintSql(out, SQLValue(KCDateTime::FromRaw(static_cast<LONG>(value.dateTime))));
            break;
        case NXFT_STRING:
            NXLogPrint(out, value.text);
            break;
        case NXFT_CONDITION:
            NXLogPrint(out, value.condition);
            break;
        case NXFT_BLOB:
            // Only a marker is written; the content is not read.
            out << u"(BLOB)";
            break;
        // The cast to LONG keeps the low half: 0x0000000500000007 gives day number 5 and raw time
        // 7.
        case NXFT_DATETIME_EX:
            // The time of day is the low word, the day number the high one.
            PrintSql(out, SQLValue(KCDateTimeEx::FromUtc(
                              KCDateEx::FromRaw(static_cast<LONG>(value.dateTimeEx >> 32)),
                              KCTimeEx::FromRaw(static_cast<LONG>(value.dateTimeEx)))));
            break;
        // The braces end the scope of duration here; without them the later case labels would jump
        // past its initialisation, which does not compile.
        case NXFT_DURATION_EX: {
            KCDurationEx duration;
            if (KCDurationEx::FromRaw(static_cast<std::uint64_t>(value.durationEx), &duration)) {
                PrintSql(out, SQLValue(duration));
            } else {
                // A unit this library never made has no text: show the word.
                out << value.durationEx;
            }
            break;
        }
        case NXFT_DATE:
            PrintSql(out, SQLValue(KCDateEx::FromRaw(static_cast<LONG>(value.date))));
            break;
        case NXFT_TIME:
            PrintSql(out, SQLValue(KCTimeEx::FromRaw(static_cast<LONG>(value.time))));
            break;
        case NXFT_INT64:
            PrintSql(out, SQLValue(static_cast<std::int64_t>(value.int64Value)));
            break;
        case NXFT_UINT64:
            PrintSql(out, SQLValue(static_cast<std::uint64_t>(value.uint64Value)));
            break;
        default:
            break;
    }
    out << u'}';
}

void NXLogPrint(KCStringStream& out, const RecordField& field) {
    NXLogPrintValue(out, field.type, field.value);
}

void NXLogPrint(KCStringStream& out, const RecordFieldEx& field) {
    // The name goes straight to PrintQuoted, so a name shaped like a GUID is shown as it stands,
    // unlike a text printed through the KCString overload.
    PrintQuoted(out, NXStrArg(field.name).view());
    out << u'=';
    NXLogPrintValue(out, field.type, field.value);
}

void NXLogPrint(KCStringStream& out, const RecordInfo& record) {
    out << u'{' << record.recordId << u", ";
    NXLogPrint(out, NXArrayOf(record.fields, record.fieldCount));
    out << u'}';
}

void NXLogPrint(KCStringStream& out, const FieldInfo& info) {
    out << u'{';
    // Values are written by position, without names, so inserting or moving one here changes what
    // every later place in the record means to a reader of the log.
    Members(out) << info.name << info.type << info.required << info.rootAccess << info.versionAccess
                 << info.nnLink << info.refTable << info.refField << info.valueListId
                 << info.visibility << info.linkName << info.length << info.computed << info.flags;
    out << u'}';
}

void NXLogPrint(KCStringStream& out, const ErrorInfo& error) {
    out << u'{';
    Members(out) << error.number << error.code << error.severity << error.uniqueCode << error.id;
    out << u'}';
}

void NXLogPrint(KCStringStream& out, const SvcArgInfo& info) {
    out << u'{';
    Members(out) << info.name << info.mandatory << info.type << info.isArray;
    out << u'}';
}

void NXLogPrint(KCStringStream& out, const SvcArgVal& value) {
    // This flag picks the half of the structure that counts: the scalar is printed alone, the
    // array in square brackets.
    if (value.isArray == 0) {
        NXLogPrint(out, value.scalar);
        return;
    }
    out << u'[';
    // A null array or a count of zero gives "[]". The elements carry no type of their own, so each
    // is printed with arrayType: 1 and 2 of type t give "[{t, 1}, {t, 2}]".
    for (INT i = 0; value.arrayValues != nullptr && i < value.arrayCount; ++i) {
        if (i > 0) {
            out << u", ";
        }
        NXLogPrintValue(out, value.arrayType, value.arrayValues[i]);
    }
    out << u']';
}

void NXLogPrint(KCStringStream& out, const NXEvent& event) {
    out << u'{';
    Members(out) << event.type << event.nativeNumber << event.ownerId
                 << NXArrayOf(event.args, event.argCount);
    out << u'}';
}

void NXLogPrint(KCStringStream& out, const NXSessionInfo& info) {
    out << u'{';
    Members(out) << info.id << info.userName << info.hostName << info.logonTime << info.serviceName
                 << info.percentDone;
    out << u'}';
}

void NXLogPrint(KCStringStream& out, const NXPlugInInfo&) {
    out << u"{???}";
}

void NXLogPrint(KCStringStream& out, const DeltaAddedOper& oper) {
    // Just the name, without braces, whereas DeltaOperInfo wraps its name in them.
    NXLogPrint(out, oper.operName);
}

void NXLogPrint(KCStringStream& out, const DeltaAddedClass& added) {
    Members(out) << added.className << added.filterCondition
                 << NXArrayOf(added.memberNames, added.memberCount);
}

void NXLogPrint(KCStringStream& out, const DeltaInfo& info) {
    out << u'{';
    // Each pointer must be paired with its own count, since nothing else tells where the array
    // ends.
    Members(out) << info.deltaName << info.baseTrnName << NXArrayOf(info.opers, info.operCount)
                 << NXArrayOf(info.classes, info.classCount);
    out << u'}';
}

void NXLogPrint(KCStringStream& out, const DeltaLObjInfo& info) {
    out << u'{';
    Members(out) << info.objId << info.className << info.status;
    out << u'}';
}

void NXLogPrint(KCStringStream& out, const DeltaOperInfo& info) {
    out << u'{';
    NXLogPrint(out, info.operName);
    out << u'}';
}

void NXLogPrint(KCStringStream& out, const DeltaFieldInfo& info) {
    out << u'{';
    // The order alone tells the old value from the new one.
    Members(out) << info.fieldName << info.oldValue << info.newValue;
    out << u'}';
}
