/*
 * Converts values between the store's SQLValue and the server's tagged record, _VS_FieldValue. On
 * the way out ServerTypeOf picks the tag from the column's type, and ToServerValue fills the union
 * member that belongs to that tag, with WordOf, RealOf and TaskText adapting values of other
 * kinds. On the way back FromServerValue goes by the record's tag alone, so a money value returns
 * as a plain double and an enum as a LONG. Text and blob bytes going out lie in COM task memory,
 * which whoever ends up with the record must free with CoTaskMemFree. No state is kept between
 * calls.
 */
#include "FaceValues.h"

#include <cstring>

#include "KCDateTime.h"
#include "KCDurationEx.h"

namespace standin::dcom {

namespace {

using Kind = SQLValueI::Kind;

// Packs the UTC date into the low 32 bits and the UTC time into the high 32: raw date 5 and raw
// time 2 give 0x0000000200000005. The casts through uint32_t keep a negative raw date from
// spreading its sign over the time's half.
std::uint64_t DateTimeExBits(const KCDateTimeEx& value) {
    return static_cast<std::uint32_t>(value.UtcDate().Raw()) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(value.UtcTime().Raw())) << 32;
}

// The inverse of DateTimeExBits; the two must keep the same layout, or values would not survive
// the trip to a client and back.
KCDateTimeEx DateTimeExOf(std::uint64_t bits) {
    return KCDateTimeEx::FromUtc(KCDateEx::FromRaw(static_cast<LONG>(bits & 0xFFFFFFFFu)),
                                 KCTimeEx::FromRaw(static_cast<LONG>(bits >> 32)));
}

}  // namespace

// Squeezes a value into the 32-bit word that most server types travel in. Wider integers keep
// their low 32 bits, so 4294967301 becomes 5, and an unsigned 4294967295 becomes -1 with its bits
// unchanged. Dates and times give their raw numbers. It does not look for null; ToServerValue has
// dealt with that before it calls.
LONG WordOf(const SQLValue& value) {
    switch (value.GetKind()) {
        case Kind::BOOL:
            return value.As<Kind::BOOL>() ? 1 : 0;
        case Kind::INT:
            return value.As<Kind::INT>();
        case Kind::UINT:
            return static_cast<LONG>(value.As<Kind::UINT>());
        case Kind::LONG:
        case Kind::KCDURATION:
            return value.As<Kind::LONG>();
        case Kind::ULONG:
            return static_cast<LONG>(value.As<Kind::ULONG>());
        case Kind::INT64:
            return static_cast<LONG>(value.As<Kind::INT64>());
        case Kind::UINT64:
            return static_cast<LONG>(value.As<Kind::UINT64>());
        case Kind::KCDATEEX:
            return value.As<Kind::KCDATEEX>().Raw();
        case Kind::KCTIMEEX:
            return value.As<Kind::KCTIMEEX>().Raw();
        case Kind::KCDATETIME:
            return value.As<Kind::KCDATETIME>().Raw();
        // Text, doubles, blobs and the other kinds without a case count as 0.
        default:
            return 0;
    }
}

namespace {

// Kinds that are not real numbers go through WordOf, so an integer 7 becomes 7.0 and a text 0.0.
double RealOf(const SQLValue& value) {
    switch (value.GetKind()) {
        case Kind::DOUBLE:
            return value.As<Kind::DOUBLE>();
        case Kind::KCDOUBLE:
            return value.As<Kind::KCDOUBLE>().Value();
        default:
            return static_cast<double>(WordOf(value));
    }
}

}  // namespace

// The length leaves out the terminator, hence the + 1: "ab" takes 6 bytes with two-byte
// characters. An empty text still yields an allocated, terminated string; null means that the
// allocation failed.
OLECHAR* TaskText(const KCString& text) {
    const std::size_t bytes = (text.length() + 1) * sizeof(OLECHAR);
    auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), bytes);
    }
    return copy;
}

// The column's flags are asked before its kind, since ids, references and enums would otherwise
// pass for plain numbers, and money for whatever kind holds it. The order decides between flags: a
// column marked both kColumnID and kColumnFK is a record id.
VS_FieldType ServerTypeOf(const store::Type& type) {
    if (type.Has(kColumnID)) {
        return VS_FT_RECORD_ID;
    }
    if (type.Has(kColumnFK)) {
        return VS_FT_OBJECT_REF;
    }
    if (type.Has(kColumnEnum)) {
        return VS_FT_ENUM;
    }
    if (type.Has(kColumnMoney)) {
        return VS_FT_MONEY;
    }
    switch (type.kind) {
        case Kind::BOOL:
            return VS_FT_BOOL;
        case Kind::INT:
        case Kind::LONG:
            return VS_FT_INT;
        case Kind::UINT:
            return VS_FT_UNSIGNED;
        case Kind::ULONG:
            return VS_FT_ULONG;
        case Kind::INT64:
            return VS_FT_INT64;
        case Kind::UINT64:
            return VS_FT_UINT64;
        case Kind::DOUBLE:
        case Kind::KCDOUBLE:
            return VS_FT_DOUBLE;
        case Kind::KCDATEEX:
            return VS_FT_DATE;
        case Kind::KCTIMEEX:
            return VS_FT_TIME;
        case Kind::KCDATETIME:
            return VS_FT_DATETIME;
        case Kind::KCDATETIMEEX:
            return VS_FT_DATETIME_EX;
        case Kind::KCSTRING:
            return VS_FT_STRING;
        case Kind::KCDURATION:
            return VS_FT_DURATION;
        case Kind::KCDURATIONEX:
            return VS_FT_DURATION_EX;
        case Kind::BLOB:
            return VS_FT_BLOB;
        // ToServerValue leaves the value of such a type zeroed under the tag VS_FT_NONE.
        default:
            return VS_FT_NONE;
    }
}

// Overwrites `out` without freeing anything it pointed to, so a record that is used again must be
// cleared by its owner first.
void ToServerValue(const SQLValue& value, const store::Type& type, _VS_FieldValue& out) {
    std::memset(&out, 0, sizeof out);
    out.type = ServerTypeOf(type);
    if (value.IsNull()) {
        // The null tag replaces the column's type, so the client does not learn from the record
        // which type the null had.
        out.type = VS_FT_NULL;
        return;
    }
    // The switch follows the column's type, while the value may be of another kind; that is why
    // several cases test GetKind before they call As.
    switch (out.type) {
        case VS_FT_BOOL:
            out.value.bVal = WordOf(value) != 0 ? 1 : 0;
            return;
        case VS_FT_DOUBLE:
        case VS_FT_MONEY:
            out.value.dblVal = RealOf(value);
            return;
        case VS_FT_INT64:
            // A narrower value is widened with its sign: an INT of -2 in an INT64 column arrives
            // as -2.
            out.value.llVal =
                value.GetKind() == Kind::INT64 ? value.As<Kind::INT64>() : WordOf(value);
            return;
        case VS_FT_UINT64:
            out.value.llVal = value.GetKind() == Kind::UINT64
                                  ? static_cast<LONGLONG>(value.As<Kind::UINT64>())
                                  : WordOf(value);
            return;
        case VS_FT_DATETIME_EX:
            // No conversion is tried from other kinds: the value stays 0 under the date-time tag.
            // Extended durations below do the same.
            if (value.GetKind() == Kind::KCDATETIMEEX) {
                out.value.llVal =
                    static_cast<LONGLONG>(DateTimeExBits(value.As<Kind::KCDATETIMEEX>()));
            }
            return;
        case VS_FT_DURATION_EX:
            if (value.GetKind() == Kind::KCDURATIONEX) {
                out.value.llVal = static_cast<LONGLONG>(value.As<Kind::KCDURATIONEX>().Raw());
            }
            return;
        case VS_FT_STRING:
            // Values that are not text are written out by AsString, so a text column gets a string
            // for them too.
            out.value.strVal =
                TaskText(value.GetKind() == Kind::KCSTRING ? value.As<Kind::KCSTRING>()
                                                           : value.AsString(nullptr));
            return;
        case VS_FT_BLOB:
            if (value.GetKind() == Kind::BLOB) {
                const KCBlob& blob = value.As<Kind::BLOB>();
                // An empty blob keeps the null data and zero count from the memset, which
                // FromServerValue reads back as an empty blob, not as a null.
                if (!blob.IsEmpty()) {
                    out.value.octets.data = static_cast<BYTE*>(CoTaskMemAlloc(blob.Size()));
                    std::memcpy(out.value.octets.data, blob.Data(), blob.Size());
                    out.value.octets.count = static_cast<ULONG>(blob.Size());
                }
            }
            return;
        case VS_FT_NONE:
            return;
        // What remains travels as one word: ids, references, enums, 32-bit integers, dates, times,
        // packed date-times and durations.
        default:
            out.value.lVal = WordOf(value);
            return;
    }
}

// Gives nullopt for a tag without a case and for an extended duration that FromRaw turns down.
// Callers must keep that apart from a null value, which comes back as an SQLValue with its null
// flag set.
std::optional<SQLValue> FromServerValue(const _VS_FieldValue& value) {
    const auto& v = value.value;
    switch (value.type) {
        case VS_FT_NULL: {
            // An SQLValue needs some kind even when null; LONG merely fills the place, as the
            // record does not tell the column's type.
            SQLValue null(Kind::LONG);
            null.SetNull(true);
            return null;
        }
        case VS_FT_BOOL:
            return SQLValue(v.bVal != 0);
        case VS_FT_RECORD_ID:
        case VS_FT_INT:
        case VS_FT_ENUM:
        case VS_FT_OBJECT_REF:
            return SQLValue::Of<Kind::LONG>(v.lVal);
        case VS_FT_UNSIGNED:
        case VS_FT_ULONG:
            // The word is signed in the record, so the cast restores the upper half of the range:
            // -1 becomes 4294967295.
            return SQLValue::Of<Kind::ULONG>(static_cast<ULONG>(v.lVal));
        case VS_FT_DURATION:
            // The kind is named because a bare LONG would lose the fact that the number is a
            // duration.
            return SQLValue::Of<Kind::KCDURATION>(v.lVal);
        case VS_FT_DATETIME:
            return SQLValue(KCDateTime::FromRaw(v.lVal));
        case VS_FT_DATE:
            return SQLValue(KCDateEx::FromRaw(v.lVal));
        case VS_FT_TIME:
            return SQLValue(KCTimeEx::FromRaw(v.lVal));
        case VS_FT_DOUBLE:
        case VS_FT_MONEY:
            return SQLValue(v.dblVal);
        case VS_FT_INT64:
            return SQLValue(static_cast<std::int64_t>(v.llVal));
        case VS_FT_UINT64:
            return SQLValue(static_cast<std::uint64_t>(v.llVal));
        case VS_FT_DATETIME_EX:
            return SQLValue(DateTimeExOf(static_cast<std::uint64_t>(v.llVal)));
        case VS_FT_DURATION_EX: {
            KCDurationEx duration;
            if (!KCDurationEx::FromRaw(static_cast<std::uint64_t>(v.llVal), &duration)) {
                return std::nullopt;
            }
            return SQLValue(duration);
        }
        case VS_FT_STRING:
            return SQLValue(KCString(v.strVal));
        case VS_FT_BLOB:
            // A count without bytes is taken as no bytes, never read.
            return SQLValue(v.octets.data != nullptr ? KCBlob(v.octets.data, v.octets.count)
                                                     : KCBlob());
        default:
            return std::nullopt;
    }
}

}  // namespace standin::dcom
