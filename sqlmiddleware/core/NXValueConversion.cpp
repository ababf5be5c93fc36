// Conversions between the client API's values (RecordField, FieldValue,
// NXFieldType) and the SQL client's (SQLValue, column definitions), and the
// SQL literal texts of API values.
#include <cstdio>
#include <cstring>

#include "KCValues.h"
#include "NXOptions.h"
#include "NXStrArg.h"
#include "condition/NXCParser.h"
#include "condition/NXConditionServices.h"
#include "core/NXMemPool.h"
#include "core/NXSqlText.h"
#include "core/NXSqlValueRead.h"

namespace {

using nxsqlvalue::DateTimeExFromBits;
using nxsqlvalue::DoubleOf;
using nxsqlvalue::Held;
using nxsqlvalue::IntegerOf;
using nxsqlvalue::TextOf;

KCString Decimal(std::int64_t value) {
    return KCString::FromInt(value);
}

// Fifteen significant digits keep binary rounding noise out of the statement: 0.1 is written as
// 0.1, where seventeen digits would give 0.10000000000000001. Large values take an exponent, so
// 1e20 becomes 1e+20.
KCString DoubleText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return KCString::FromUTF8(text);
}

// "TO_DATE(" + the quoted text + ")"; a caller's text is quoted like any
// string literal, so a double quote inside it cannot end the literal early.
KCString ToDate(const KCString& text) {
    return KCString(u"TO_DATE(") + NXQuoteString(text) + KCString(u")");
}

// The format is passed along because the text holds a time without a date: 08:30:00 becomes
// TO_DATE("08:30:00", "%H:%M:%S").
KCString ToTime(const KCString& text) {
    return KCString(u"TO_DATE(") + NXQuoteString(text) + KCString(u", \"%H:%M:%S\")");
}

// Whole seconds of a duration, as the server counts durations.
KCString DurationSeconds(const KCDurationEx& duration) {
    return Decimal(duration.ConvertTo(KCDurationEx::SECOND, true).Amount());
}

// A session parses through its own ParseCondition; without one, a parser made for this call does
// the work. The result can be null, which ReferenceLiteral has to test before it looks at the
// expression's kind.
KCSmartPtr<NXCExpr> ParseReference(const KCString& text, NXConditionSqlWriter* session) {
    if (session != nullptr) {
        return session->ParseCondition(text);
    }
    NXCParser parser;
    return parser.Parse(text);
}

// A record id or reference given as text: a condition on the referenced
// class that selects the object, or one that is a number, the record id.
KCString ReferenceLiteral(const KCString& text, const KCString& className,
                          NXConditionSqlWriter* session) {
    // The parsed form decides between three outcomes: the text itself, a plain id, or a subquery
    // in parentheses that lets the server find the object when the statement runs.
    const KCSmartPtr<NXCExpr> condition = ParseReference(text, session);
    if (!condition) {
        return text;
    }
    if (condition->kind == NXCExpr::EXPR_NUMBER) {
        // An id of -1 is written as 0, just as BinaryLiteral does for a binary id, so both ways of
        // giving a reference agree. The text 123 stays 123.
        return condition->number == -1 ? KCString(u"0") : text;
    }
    // Without a session there is no catalogue to write the condition in.
    if (session == nullptr || className.empty()) {
        return text;
    }
    // Of several objects that match, the one of the least derived class.
    return KCString(u"(SELECT TOP 1 id FROM ") + className + KCString(u" AS ") +
           KCString(glbCursorAlias) + KCString(u" WHERE ") +
           session->ConditionSql(*condition, className) +
           KCString(u" ORDER BY GetClassHierDepth(cls))");
}

// The literal of a binary value (one that is not a string) in a field of
// `fieldType`.
KCString BinaryLiteral(const FieldValue& value, NXFieldType fieldType) {
    // The field's type, not the value's, picks the member of `value` that is read. The caller must
    // therefore have filled the member that belongs to `fieldType`: a double stored for an
    // NXFT_INT field would be read as the integer that its bits happen to form.
    switch (fieldType) {
        case NXFT_RECORD_ID:
        case NXFT_OBJECT_REF:
            return Decimal(value.intValue == -1 ? 0 : value.intValue);
        case NXFT_BOOL:
            return KCString(value.intValue != 0 ? u"TRUE" : u"FALSE");
        case NXFT_INT:
        case NXFT_DURATION:
        case NXFT_ENUM:
            return Decimal(value.intValue);
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            return DoubleText(value.doubleValue);
        case NXFT_DATETIME:
            // The raw 32-bit number goes to TO_DATE without quotes, unlike the date and time types
            // below, which are first turned into text.
            return KCString(u"TO_DATE(") + Decimal(value.intValue) + KCString(u")");
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
            return KCString::FromUInt(value.unsignedValue);
        case NXFT_DATETIME_EX: {
            KCString text;
            DateTimeExFromBits(value.dateTimeEx).AsString(text, KCDateTimeEx::localTimeZone_);
            return ToDate(text + KCString(u" Z"));
        }
        case NXFT_DURATION_EX: {
            KCDurationEx duration;
            // Bits that form no valid duration give an empty text, so a caller has to expect one
            // here as well as from the default case.
            if (!KCDurationEx::FromRaw(static_cast<ULONGLONG>(value.durationEx), &duration)) {
                return KCString();
            }
            return DurationSeconds(duration);
        }
        case NXFT_DATE:
            return ToDate(KCDateEx::FromRaw(static_cast<LONG>(value.date)).AsString());
        case NXFT_TIME:
            return ToTime(KCTimeEx::FromRaw(static_cast<LONG>(value.time)).AsString());
        case NXFT_INT64:
            return Decimal(value.int64Value);
        case NXFT_UINT64:
            return KCString::FromUInt(value.uint64Value);
        default:
            // A string field reads its value as a string: a value of another
            // type holds no string pointer, so nothing can be written.
            return KCString();
    }
}

// The literal of a caller's text in a field of `fieldType`.
KCString TextLiteral(const KCString& text, NXFieldType fieldType, const KCString& className,
                     NXConditionSqlWriter* session) {
    // Dates and times are wrapped in TO_DATE and strings are quoted, while a reference may turn
    // into a whole subquery. `className` and `session` matter to the reference types only.
    switch (fieldType) {
        case NXFT_RECORD_ID:
        case NXFT_OBJECT_REF:
            return ReferenceLiteral(text, className, session);
        case NXFT_BOOL: {
            bool isNumber = false;
            // A number is mapped to a Boolean word, so 2 gives TRUE and 0 gives FALSE. Text that
            // is not a number, such as the word TRUE itself, is left as written.
            std::int64_t number = text.AsInt64(&isNumber);
            if (!isNumber) {
                return text;
            }
            return KCString(number != 0 ? u"TRUE" : u"FALSE");
        }
        case NXFT_INT:
        case NXFT_DURATION:
        case NXFT_ENUM:
        case NXFT_DOUBLE:
        case NXFT_MONEY:
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
        case NXFT_INT64:
        case NXFT_UINT64:
            return text;
        case NXFT_STRING:
            return NXQuoteString(text);
        case NXFT_DATETIME:
        case NXFT_DATETIME_EX:
        case NXFT_DATE:
            return ToDate(text);
        case NXFT_TIME:
            return ToTime(text);
        case NXFT_DURATION_EX:
            // The caller's text is parsed into a duration first, so the statement receives a count
            // of seconds and not the wording of the text.
            return DurationSeconds(
                KCDurationEx::FromString(text.view(), KCDurationEx::SECOND, nullptr));
        // Types without a literal form, NXFT_BLOB among them, give an empty text.
        default:
            return KCString();
    }
}

}  // namespace

NXFieldType NXMemPool::GetFieldType(const SQLColumnDefI& column) {
    return GetFieldType(column.GetType(), column.IsID(), column.IsEnum(), column.IsMoney(),
                        column.IsFK());
}

// The flags refine only some kinds: `isEnum` counts for INT, `isID` and `isFK` for LONG, and
// `isMoney` for the two floating-point kinds. For the other kinds they are ignored, so a caller
// that knows no column can pass false throughout.
NXFieldType NXMemPool::GetFieldType(SQLValueI::Kind kind, bool isID, bool isEnum, bool isMoney,
                                    bool isFK) {
    switch (kind) {
        case SQLValueI::BOOL:
            return NXFT_BOOL;
        case SQLValueI::INT:
            return isEnum ? NXFT_ENUM : NXFT_INT;
        case SQLValueI::UINT:
            return NXFT_UNSIGNED;
        case SQLValueI::LONG:
            // `isID` is tested first, so a column that is both an id and a foreign key is reported
            // as a record id.
            return isID ? NXFT_RECORD_ID : isFK ? NXFT_OBJECT_REF : NXFT_INT;
        case SQLValueI::ULONG:
            return NXFT_ULONG;
        case SQLValueI::INT64:
            return NXFT_INT64;
        case SQLValueI::UINT64:
            return NXFT_UINT64;
        case SQLValueI::DOUBLE:
        case SQLValueI::KCDOUBLE:
            return isMoney ? NXFT_MONEY : NXFT_DOUBLE;
        case SQLValueI::KCDATEEX:
            return NXFT_DATE;
        case SQLValueI::KCTIMEEX:
            return NXFT_TIME;
        case SQLValueI::KCDATETIME:
            return NXFT_DATETIME;
        case SQLValueI::KCDATETIMEEX:
            return NXFT_DATETIME_EX;
        case SQLValueI::KCSTRING:
            return NXFT_STRING;
        // An object pointer is a reference by its kind alone, without `isFK`.
        case SQLValueI::OBJECTP:
            return NXFT_OBJECT_REF;
        case SQLValueI::KCDURATION:
            return NXFT_DURATION;
        case SQLValueI::KCDURATIONEX:
            return NXFT_DURATION_EX;
        case SQLValueI::BLOB:
            return NXFT_BLOB;
        default:
            return NXFT_NONE;
    }
}

// Settles the wanted type first, then handles null, then converts the value into the member of
// `field.value` that belongs to the type. Texts and blobs are copied into this pool, so the
// field's pointers are good only as long as the pool's memory. The wanted type need not match the
// value's kind, because IntegerOf, DoubleOf and TextOf accept other kinds.
void NXMemPool::FillRecordFieldFromSQLValue(const SQLValueI& value, NXFieldType wanted,
                                            RecordField& field) {
    if (wanted == NXFT_ANY) {
        // A bare value knows nothing of its column, so the flags are false: a LONG that holds a
        // record id comes out as NXFT_INT. A caller that needs NXFT_RECORD_ID has to ask for it.
        wanted = GetFieldType(value.GetKind(), false, false, false, false);
    }
    // Cleared up front because the blob case alone sets a length; otherwise a reused field would
    // keep the one from an earlier value.
    field.length = 0;
    if (value.IsNull()) {
        field.type = NXFT_NULL;
        field.value.uint64Value = 0;  // all eight bytes; FieldValue{} clears only the first member
        return;
    }
    field.type = wanted;
    switch (wanted) {
        case NXFT_RECORD_ID:
        case NXFT_OBJECT_REF: {
            auto id = static_cast<LONG>(IntegerOf(value));
            // Id 0 means no object and is replaced by the setting's current value. A relaxed load
            // is enough, as just this one number is read and no other data depends on it.
            field.value.intValue = id != 0 ? id : glbNullPtrPragma.load(std::memory_order_relaxed);
            break;
        }
        case NXFT_BOOL:
            field.value.boolValue = IntegerOf(value) != 0 ? 1 : 0;
            break;
        case NXFT_INT:
        case NXFT_ENUM:
            // Replaces the type set above, so an enum reaches the caller as NXFT_INT even when
            // NXFT_ENUM was asked for.
            field.type = NXFT_INT;
            field.value.intValue = static_cast<INT>(IntegerOf(value));
            break;
        case NXFT_DURATION:
        case NXFT_DATETIME:
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
        case NXFT_DATE:
        case NXFT_TIME:
            // One cast serves signed and unsigned types, since it keeps the low 32 bits. A
            // duration of -5 is stored as 4294967291 and reads as -5 again through `intValue`.
            field.value.unsignedValue = static_cast<ULONG>(IntegerOf(value));
            break;
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            field.value.doubleValue = DoubleOf(value);
            break;
        case NXFT_STRING:
            // A text is copied once, straight into the pool.
            field.value.text = value.GetKind() == SQLValueI::KCSTRING
                                   ? AllocString(Held<SQLValueI::KCSTRING>(value))
                                   : AllocString(TextOf(value));
            break;
        case NXFT_BLOB: {
            // Set before the kind is checked, so that a value of another kind leaves a null
            // pointer with length 0 and not a stale address.
            field.value.blob = nullptr;
            if (value.GetKind() != SQLValueI::BLOB) {
                break;
            }
            const KCBlob& blob = Held<SQLValueI::BLOB>(value);
            // The field's length has 32 bits. A blob of 4294967296 bytes would be cut to length 0
            // by the casts below, so it is refused before anything is allocated.
            if (blob.Size() > 0xFFFFFFFFu) {
                throw std::bad_alloc();
            }
            auto* bytes = AllocArray<BYTE>(static_cast<ULONG>(blob.Size()));
            if (bytes != nullptr) {
                std::memcpy(bytes, blob.Data(), blob.Size());
            }
            field.value.blob = bytes;
            field.length = static_cast<ULONG>(blob.Size());
            break;
        }
        case NXFT_DATETIME_EX:
        case NXFT_DURATION_EX:
        case NXFT_INT64:
        case NXFT_UINT64:
            // All 64 bits are kept, whatever the type: an unsigned number above 2^63 - 1 is
            // negative here but reads correctly through `uint64Value`, and a date-time-ex keeps
            // its packed halves.
            field.value.int64Value = IntegerOf(value);
            break;
        default:
            // Types without a value of their own: only the type is set.
            break;
    }
}

bool NXMemPool::HoldsValue(NXFieldType type) {
    // A range test, so it depends on the order of the NXFieldType constants: a new type that holds
    // a value must be placed between these two ends, and one that holds none must be excluded like
    // NXFT_LINK.
    return type >= NXFT_RECORD_ID && type <= NXFT_UINT64 && type != NXFT_LINK;
}

// The opposite direction of FillRecordFieldFromSQLValue: `type` picks both the member that is read
// and the kind that `out` gets. `blobLength` is used for blobs only, `transaction` and `className`
// for conditions only. A null `value` gives a default SQLValue and no error.
void NXMemPool::BuildSQLValueFromFieldValue(NXFieldType type, const FieldValue* value,
                                            SQLValue& out, ULONG blobLength,
                                            NXConditionObjectFinder* transaction,
                                            const KCString& className) {
    if (value == nullptr) {
        out = SQLValue();
        return;
    }
    switch (type) {
        case NXFT_RECORD_ID:
        case NXFT_OBJECT_REF:
            // -1 is stored as 0, the id that FillRecordFieldFromSQLValue treats as no object; 25
            // stays 25.
            out = SQLValue(value->intValue == -1 ? 0 : value->intValue);
            break;
        case NXFT_BOOL:
            out = SQLValue(value->intValue != 0);
            break;
        case NXFT_INT:
        case NXFT_DURATION:
        case NXFT_ENUM:
            out = SQLValue(value->intValue);
            break;
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            out = SQLValue(value->doubleValue);
            break;
        case NXFT_DATETIME:
            // Wrapped as a KCDateTime so that the parameter is a date-time and not a plain number
            // with the same bits.
            out = SQLValue(KCDateTime::FromRaw(value->intValue));
            break;
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
            // The cast selects the constructor by an exact type, so the choice does not hang on
            // how ULONG is defined.
            out = SQLValue(static_cast<unsigned int>(value->unsignedValue));
            break;
        case NXFT_STRING:
            out = SQLValue(static_cast<const KCString&>(NXStrArg(value->text)));
            break;
        case NXFT_CONDITION: {
            // Without a transaction the condition cannot be looked up and the id is 0. Of<LONG>
            // names the kind outright, so the result is a LONG in both cases.
            LONG id =
                transaction != nullptr ? transaction->FindRecordId(value->condition, className) : 0;
            out = SQLValue::Of<SQLValueI::LONG>(id);
            break;
        }
        case NXFT_BLOB:
            // Bytes promised without a pointer to them are not read.
            out = SQLValue(value->blob != nullptr ? KCBlob(value->blob, blobLength) : KCBlob());
            break;
        case NXFT_DATETIME_EX:
            out = SQLValue(DateTimeExFromBits(value->dateTimeEx));
            break;
        case NXFT_DURATION_EX: {
            KCDurationEx duration;
            // FromRaw can reject the bits; `out` then becomes a default value instead of keeping
            // what it held before the call.
            if (KCDurationEx::FromRaw(static_cast<ULONGLONG>(value->durationEx), &duration)) {
                out = SQLValue(duration);
            } else {
                out = SQLValue();
            }
            break;
        }
        case NXFT_DATE:
            out = SQLValue(KCDateEx::FromRaw(static_cast<LONG>(value->date)));
            break;
        case NXFT_TIME:
            out = SQLValue(KCTimeEx::FromRaw(static_cast<LONG>(value->time)));
            break;
        case NXFT_INT64:
            out = SQLValue(static_cast<std::int64_t>(value->int64Value));
            break;
        case NXFT_UINT64:
            out = SQLValue(static_cast<std::uint64_t>(value->uint64Value));
            break;
        default:
            out = SQLValue();
            break;
    }
}

// Two types steer the result: `valueType` tells text from binary, and `fieldType` then shapes the
// literal. The text 12 is written as 12 for an NXFT_INT field and as "12" in quotes for an
// NXFT_STRING field, whereas a binary integer for a string field gives an empty text.
void NXMemPool::BuildSQLStrValFromFieldValue(NXFieldType valueType, const FieldValue* value,
                                             NXFieldType fieldType, const KCString& className,
                                             NXConditionSqlWriter* session, KCString& out) {
    // Tested before `value` is read, as both branches below use it.
    if (value == nullptr || valueType == NXFT_NULL) {
        out = KCString();
    } else if (valueType == NXFT_STRING) {
        out = TextLiteral(NXStrArg(value->text), fieldType, className, session);
    } else {
        // `valueType` is not passed on, so beyond this point nothing can tell a value stored under
        // another type than the field's.
        out = BinaryLiteral(*value, fieldType);
    }
}
