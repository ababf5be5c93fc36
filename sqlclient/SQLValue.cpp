/*
 * Gives each value kind its behaviour through a constant table of function pointers indexed by the
 * kind code. A kind's entry comes from its KindOps specialization, which inherits the plain
 * behaviour of the held type and hides what differs. The value classes look up the entry of their
 * current kind and apply it to the address from GetValueAddr, which may be a caller's bound
 * variable; construction, kind change and destruction work on the own storage instead. Between
 * calls the storage must hold a live object of the type that the kind in the state word names.
 */
#include "SQLValue.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdio>
#include <new>
#include <utility>

#include "SQLValueKinds.h"

namespace {

using FormatContext = const KCFormatContext*;

const char16_t kNullText[] = u"<NULL>";

// Each char becomes one UTF-16 unit, which is right for ASCII only, such as the number texts that
// snprintf makes.
KCString FromAscii(const char* text) {
    KCString result;
    for (; *text != '\0'; ++text) {
        result += static_cast<char16_t>(*text);
    }
    return result;
}

KCString FormatDouble(double value) {
    // Fifteen significant digits need at most 22 characters, as in -1.23456789012345e-308, so 32
    // leave room. 0.1 gives "0.1" and 1e20 gives "1e+20"; doubles that differ only beyond the
    // fifteenth digit can give the same text.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return FromAscii(buffer);
}

// The zone in which dates with times are written and read: the format
// context's, or without one the first predefined zone.
const KCTimeZone& ZoneOf(FormatContext context) {
    return context != nullptr ? context->GetTimeZone() : KCTimeZone::GetPredefined(0);
}

// Stores what the core library's reading of `text` gives, also on failure,
// and reports the reading's success.
template <class T, class R>
bool StoreParsed(T& target, const KCString& text, R (KCString::*read)(bool*) const) {
    bool ok = false;
    // The assignment may convert: for KCDOUBLE the reading gives a double and the target is a
    // KCDouble.
    target = (text.*read)(&ok);
    return ok;
}

// What every kind does unless it says otherwise: the held type's default,
// destruction and copy; never null by content; the core buffer's field of
// the held type on the wire.
template <class T>
struct PlainOps {
    using Held = T;

    static T& Of(void* p) { return *static_cast<T*>(p); }
    static const T& Of(const void* p) { return *static_cast<const T*>(p); }

    // The parentheses value-initialize, so numbers start at 0, a bool at false and a pointer at
    // null rather than undefined.
    static void Construct(void* p) { new (p) T(); }
    static void Destruct(void* p) { Of(p).~T(); }
    static void Assign(void* target, const void* source) { Of(target) = Of(source); }
    static bool IsNull(const void*) { return false; }
    static void Stream(SQLSocketBuffer& buffer, const void* p) { buffer << Of(p); }
    static void Unstream(SQLSocketBuffer& buffer, void* p) { buffer >> Of(p); }
};

// Integers: base 10, a minus sign before negative numbers only.
template <class T, T (KCString::*Parse)(bool*) const>
struct IntegerOps : PlainOps<T> {
    static KCString AsString(const void* p, FormatContext) {
        T value = PlainOps<T>::Of(p);
        // The signedness of T picks the formatter at compile time.
        if constexpr (std::is_signed_v<T>) {
            return KCString::FromInt(value);
        } else {
            return KCString::FromUInt(value);
        }
    }
    static bool FromString(void* p, const KCString& text, FormatContext) {
        return StoreParsed(PlainOps<T>::Of(p), text, Parse);
    }
};

// Declared without a definition, so a kind code that has no specialization stops the build when
// the tables are made.
template <SQLValueI::Kind K>
struct KindOps;

template <>
struct KindOps<SQLValueI::UNDEFINED> : PlainOps<SQLNoValue> {
    static void Assign(void*, const void*) {}
    static KCString AsString(const void*, FormatContext) { return KCString(u"???"); }
    static bool FromString(void*, const KCString&, FormatContext) { return true; }
    // An undefined value takes no bytes on the wire, so reading or skipping one leaves the
    // position alone.
    static void Stream(SQLSocketBuffer&, const void*) {}
    static void Unstream(SQLSocketBuffer&, void*) {}
};

template <>
struct KindOps<SQLValueI::BOOL> : PlainOps<bool> {
    static KCString AsString(const void* p, FormatContext) { return KCString(Of(p) ? u"1" : u"0"); }
    static bool FromString(void* p, const KCString& text, FormatContext) {
        bool ok = false;
        // Any number other than 0 counts as true: "2" is stored as true and written back as "1".
        Of(p) = text.AsInt(&ok) != 0;
        return ok;
    }
};

template <>
struct KindOps<SQLValueI::INT> : IntegerOps<int, &KCString::AsInt> {};
template <>
struct KindOps<SQLValueI::UINT> : IntegerOps<unsigned int, &KCString::AsUint> {};
template <>
struct KindOps<SQLValueI::LONG> : IntegerOps<LONG, &KCString::AsLong> {};
template <>
struct KindOps<SQLValueI::ULONG> : IntegerOps<ULONG, &KCString::AsULong> {};
template <>
struct KindOps<SQLValueI::INT64> : IntegerOps<std::int64_t, &KCString::AsInt64> {};
template <>
struct KindOps<SQLValueI::UINT64> : IntegerOps<std::uint64_t, &KCString::AsUInt64> {};
// The kind's construction is left open by the original; 0 makes it defined.
template <>
struct KindOps<SQLValueI::KCDURATION> : IntegerOps<LONG, &KCString::AsLong> {};

template <>
struct KindOps<SQLValueI::DOUBLE> : PlainOps<double> {
    static bool IsNull(const void* p) {
        // The bit patterns are those of DBL_MAX and -DBL_MAX; infinities and NaNs are not null.
        std::uint64_t bits = std::bit_cast<std::uint64_t>(Of(p));
        return bits == 0x7FEFFFFFFFFFFFFFull || bits == 0xFFEFFFFFFFFFFFFFull;
    }
    static KCString AsString(const void* p, FormatContext) { return FormatDouble(Of(p)); }
    static bool FromString(void* p, const KCString& text, FormatContext) {
        return StoreParsed(Of(p), text, &KCString::AsDouble);
    }
};

// Every store goes through KCDouble's assignment from a double, which applies
// the zero rule.
template <>
struct KindOps<SQLValueI::KCDOUBLE> : PlainOps<KCDouble> {
    static void Assign(void* target, const void* source) { Of(target) = Of(source).Value(); }
    static bool IsNull(const void* p) { return Of(p).IsNull(); }
    static KCString AsString(const void* p, FormatContext) { return FormatDouble(Of(p).Value()); }
    static bool FromString(void* p, const KCString& text, FormatContext) {
        return StoreParsed(Of(p), text, &KCString::AsDouble);
    }
};

template <>
struct KindOps<SQLValueI::KCDATEEX> : PlainOps<KCDateEx> {
    static bool IsNull(const void* p) { return Of(p).Raw() == 0; }
    static KCString AsString(const void* p, FormatContext) { return Of(p).AsString(); }
    static bool FromString(void* p, const KCString& text, FormatContext) {
        return StoreParsed(Of(p), text, &KCString::AsKCDateEx);
    }
};

template <>
struct KindOps<SQLValueI::KCTIMEEX> : PlainOps<KCTimeEx> {
    // The default is the explicit null time, not what KCTimeEx's own default constructor would
    // give.
    static void Construct(void* p) { new (p) KCTimeEx(KCTimeEx::null); }
    // Raw values below NULL_TIME count as null too, not just NULL_TIME itself.
    static bool IsNull(const void* p) { return Of(p).Raw() <= KCTimeEx::NULL_TIME; }
    static KCString AsString(const void* p, FormatContext) { return Of(p).AsString(); }
    static bool FromString(void* p, const KCString& text, FormatContext) {
        return StoreParsed(Of(p), text, &KCString::AsKCTimeEx);
    }
};

template <>
struct KindOps<SQLValueI::KCDATETIME> : PlainOps<KCDateTime> {
    // Null by content does not exist for this kind: only the flag or a bound null variable makes
    // it null.
    static KCString AsString(const void* p, FormatContext context) {
        KCString text;
        Of(p).AsString(text, ZoneOf(context));
        return text;
    }
    static bool FromString(void* p, const KCString& text, FormatContext context) {
        return Of(p).FromString(text, ZoneOf(context)).IsNull();
    }
};

template <>
struct KindOps<SQLValueI::KCDATETIMEEX> : PlainOps<KCDateTimeEx> {
    static void Construct(void* p) {
        new (p) KCDateTimeEx(KCDateEx::null, KCTimeEx::null, KCDateTimeEx::localTimeZone_);
    }
    static bool IsNull(const void* p) {
        const KCDateTimeEx& value = Of(p);
        // Only the UTC date and time are compared, so the zone that the value carries does not
        // matter.
        return value.UtcDate().Raw() == KCDateTimeEx::null.UtcDate().Raw() &&
               value.UtcTime().Raw() == KCDateTimeEx::null.UtcTime().Raw();
    }
    static KCString AsString(const void* p, FormatContext context) {
        KCString text;
        Of(p).AsString(text, ZoneOf(context));
        return text;
    }
    static bool FromString(void* p, const KCString& text, FormatContext context) {
        return Of(p).FromString(text, ZoneOf(context)).IsNull();
    }
};

template <>
struct KindOps<SQLValueI::KCSTRING> : PlainOps<KCString> {
    static void Assign(void* target, const void* source) { Of(target).Assign(Of(source)); }
    static bool IsNull(const void* p) { return Of(p).IsNull(); }
    static KCString AsString(const void* p, FormatContext) { return Of(p); }
    static bool FromString(void* p, const KCString& text, FormatContext) {
        // The text "<NULL>" does not arrive here from SQLValue::FromString, which turns it into a
        // null value first.
        Of(p).Assign(text);
        return true;
    }
};

// An object pointer is never copied, written or sent.
template <>
struct KindOps<SQLValueI::OBJECTP> : PlainOps<void*> {
    // A copy of a non-null OBJECTP value is therefore of the same kind and not null, but holds a
    // null pointer when newly made.
    static void Assign(void*, const void*) {}
    static KCString AsString(const void*, FormatContext) { return KCString(); }
    static bool FromString(void*, const KCString&, FormatContext) { return false; }
    // These two also keep the inherited versions from being instantiated: the buffer operators do
    // not accept pointers.
    static void Stream(SQLSocketBuffer&, const void*) {}
    static void Unstream(SQLSocketBuffer&, void*) {}
};

template <>
struct KindOps<SQLValueI::KCDURATIONEX> : PlainOps<KCDurationEx> {
    static KCString AsString(const void* p, FormatContext) { return Of(p).AsString(false); }
    static bool FromString(void* p, const KCString& text, FormatContext) {
        return StoreParsed(Of(p), text, &KCString::AsKCDurationEx);
    }
};

template <>
struct KindOps<SQLValueI::BLOB> : PlainOps<KCBlob> {
    static KCString AsString(const void* p, FormatContext) { return Of(p).AsString(); }
    static bool FromString(void* p, const KCString& text, FormatContext) {
        bool ok = false;
        // The result is stored before success is known, so a failed reading replaces the old blob
        // as well.
        Of(p) = KCBlob::FromString(text.view(), &ok);
        return ok;
    }
};

// Reads past a value of kind K without keeping it: texts and blobs by their
// count, without a copy; every other kind by its own reading into a scratch
// value, so that what it refuses is refused here too.
template <SQLValueI::Kind K>
void SkipKind(SQLSocketBuffer& buffer) {
    if constexpr (K == SQLValueI::KCSTRING || K == SQLValueI::BLOB) {
        ULONG count = 0;
        buffer >> count;
        // Texts count 2-byte units, blobs single bytes: a text count of 3 skips 6 bytes. The
        // product is taken in 64 bits because a count of 0x80000000 times 2 would wrap to 0 in 32
        // bits and pass the check below.
        const std::uint64_t bytes = std::uint64_t{count} * (K == SQLValueI::KCSTRING ? 2 : 1);
        if (!buffer.ok()) {
            return;
        }
        // Failing the frame here, before the position moves, is what tells SQLRowReader::FillFrame
        // that the rows do not fit.
        if (bytes > buffer.Remaining()) {
            buffer.Fail();
            return;
        }
        buffer.SetPosition(buffer.Position() + bytes);
    } else {
        using Ops = KindOps<K>;
        // The raw bytes need the held type's alignment, and the object must be constructed before
        // Unstream assigns to it and destroyed afterwards, even when the read fails.
        alignas(typename Ops::Held) unsigned char scratch[sizeof(typename Ops::Held)];
        Ops::Construct(scratch);
        Ops::Unstream(buffer, scratch);
        Ops::Destruct(scratch);
    }
}

// One kind's operations on untyped addresses. Except for construct, which takes raw storage, each
// address must hold a live object of the kind's held type. MakeKindTables fills the fields by
// position, so their order here and there must stay the same.
struct KindTable {
    void (*construct)(void*);
    void (*destruct)(void*);
    void (*assign)(void*, const void*);
    KCString (*asString)(const void*, FormatContext);
    bool (*fromString)(void*, const KCString&, FormatContext);
    bool (*isNull)(const void*);
    void (*stream)(SQLSocketBuffer&, const void*);
    void (*unstream)(SQLSocketBuffer&, void*);
    void (*skip)(SQLSocketBuffer&);
};

// Expands to one entry for each code, so that entry 14 serves KCSTRING. Being constant, the tables
// are ready even for values constructed before main runs.
template <std::size_t... I>
constexpr auto MakeKindTables(std::index_sequence<I...>) {
    return std::array<KindTable, SQLValueI::kKindCount>{KindTable{
        &KindOps<static_cast<SQLValueI::Kind>(I)>::Construct,
        &KindOps<static_cast<SQLValueI::Kind>(I)>::Destruct,
        &KindOps<static_cast<SQLValueI::Kind>(I)>::Assign,
        &KindOps<static_cast<SQLValueI::Kind>(I)>::AsString,
        &KindOps<static_cast<SQLValueI::Kind>(I)>::FromString,
        &KindOps<static_cast<SQLValueI::Kind>(I)>::IsNull,
        &KindOps<static_cast<SQLValueI::Kind>(I)>::Stream,
        &KindOps<static_cast<SQLValueI::Kind>(I)>::Unstream,
        &SkipKind<static_cast<SQLValueI::Kind>(I)>,
    }...};
}

// The per-kind tables, indexed by the kind code.
constexpr auto kKindTables = MakeKindTables(sqlvalue_detail::AllKinds{});

const KindTable& Ops(SQLValueI::Kind kind) {
    // The check is gone in builds with NDEBUG, so a code that comes from outside has to pass
    // IsValidKind before it becomes a value's kind.
    assert(SQLValueI::IsValidKind(kind));
    return kKindTables[static_cast<std::size_t>(kind)];
}

FormatContext FormatContextOf(const KCExecContext* context) {
    return context != nullptr ? context->GetFormatContext() : nullptr;
}

}  // namespace

bool SQLValueI::IsNull() const {
    // A bound null variable decides alone. A bound DOUBLE holding DBL_MAX is not null while that
    // variable is false.
    if (bool* nullVariable = GetUserNullVarAddr()) {
        return *nullVariable;
    }
    if ((state_ & kNullFlag) != 0) {
        return true;
    }
    return Ops(GetKind()).isNull(GetValueAddr());
}

void SQLValueI::MakeNull() {
    if (bool* nullVariable = GetUserNullVarAddr()) {
        *nullVariable = true;
    } else {
        state_ |= kNullFlag;
    }
    // Resetting the value, in the bound variable if there is one, leaves no earlier content behind
    // the null state.
    AssignDefaultValue();
}

void SQLValueI::AssignDefaultValue() {
    const KindTable& ops = Ops(GetKind());
    // Destroying first releases what the old value owns; the new default is then built at the same
    // address, which may be the caller's variable.
    ops.destruct(GetValueAddr());
    ops.construct(GetValueAddr());
}

bool SQLValueI::BindAddress(int acceptedKindMask, void* variable, bool* nullVariable) const {
    // The mask has one bit per kind code. An int variable gives bits 2 and 4 (INT and LONG), so
    // 20; a UINT value tests bit 3, 20 & 8 is 0, and the binding is refused before anything
    // changes.
    if ((acceptedKindMask & (1 << GetKind())) == 0) {
        return false;
    }
    // Binding again to the variable already in use must not assign the value to itself.
    if (variable != GetValueAddr()) {
        Ops(GetKind()).assign(variable, GetValueAddr());
    }
    // This has to come before SetUserVarAddr: afterwards IsNull would read the caller's variable
    // itself. A value that is null by content sets it to true as well.
    if (nullVariable != nullptr) {
        *nullVariable = IsNull();
    }
    // The own storage keeps its value while later writes go to the variable, so Unbind brings back
    // that older value, not the variable's last one.
    SetUserVarAddr(variable, nullVariable);
    return true;
}

SQLValue::SQLValue(Kind kind) : SQLValueI(kind, 0) {
    Ops(kind).construct(storage_);
}

SQLValue::SQLValue(const SQLValue& other) : SQLValue(static_cast<const SQLValueI&>(other)) {}

// The base copy brings the kind over, and the storage must hold a live default of it before the
// assignment can write there. The assignment then settles the null state, which for a bound source
// lies outside its state word.
SQLValue::SQLValue(const SQLValueI& other) : SQLValueI(other) {
    Ops(GetKind()).construct(storage_);
    *this = other;
}

SQLValue::~SQLValue() {
    // Only the own storage is destroyed; a bound variable belongs to the caller.
    Ops(GetKind()).destruct(storage_);
}

SQLValue& SQLValue::operator=(const SQLValueI& source) {
    // With equal kinds a binding survives and the value lands in the caller's variable; a change
    // of kind ends it.
    if (source.GetKind() != GetKind()) {
        SetKind(source.GetKind());
    }
    if (source.IsNull()) {
        // A source that is null only by content arrives as a flagged null: a DOUBLE of DBL_MAX
        // becomes 0 with the null state set.
        SetNull(true);
    } else {
        // The addresses are equal when a value is assigned to itself or both sides are bound to
        // one variable.
        if (source.GetValueAddr() != GetValueAddr()) {
            Ops(GetKind()).assign(GetValueAddr(), source.GetValueAddr());
        }
        SetNull(false);
    }
    return *this;
}

void SQLValue::SetKind(Kind kind) {
    if (kind == GetKind()) {
        return;
    }
    // A bound variable has the old kind's type: ending the binding first
    // keeps the new kind's value out of it.
    Unbind();
    // The old object must be destroyed while GetKind still names its type; after SetKindBits the
    // wrong destructor would be chosen.
    Ops(GetKind()).destruct(storage_);
    SetKindBits(kind);
    Ops(kind).construct(storage_);
}

KCString SQLValue::AsString(const KCExecContext* context) const {
    // Values that are null by content, such as a KCDATEEX of 0, are written as "<NULL>" too.
    if (IsNull()) {
        return KCString(kNullText);
    }
    return Ops(GetKind()).asString(GetValueAddr(), FormatContextOf(context));
}

bool SQLValue::FromString(const KCString& text, const KCExecContext* context) {
    // The comparison is exact, so "<null>" goes to the kind's parser.
    if (text.Compare(kNullText, KCString::kExact) == 0) {
        SetNull(true);
        return true;
    }
    // The null state is cleared before the parser runs and is not restored when it fails, so a
    // former null is lost on bad text.
    SetNull(false);
    return Ops(GetKind()).fromString(GetValueAddr(), text, FormatContextOf(context));
}

// Delegating to the kind constructor first gives As a live object to assign to.
#define SQLVALUE_TYPED_CONSTRUCTOR(type, kind)               \
    SQLValue::SQLValue(const type& value) : SQLValue(kind) { \
        As<kind>() = value;                                  \
    }
// LONG, ULONG and KCDURATION are left out because their held types are int and unsigned int here,
// and a second constructor with the same signature would not compile.
SQLVALUE_TYPED_CONSTRUCTOR(bool, BOOL)
SQLVALUE_TYPED_CONSTRUCTOR(int, INT)
SQLVALUE_TYPED_CONSTRUCTOR(unsigned int, UINT)
SQLVALUE_TYPED_CONSTRUCTOR(std::int64_t, INT64)
SQLVALUE_TYPED_CONSTRUCTOR(std::uint64_t, UINT64)
SQLVALUE_TYPED_CONSTRUCTOR(double, DOUBLE)
SQLVALUE_TYPED_CONSTRUCTOR(KCDateEx, KCDATEEX)
SQLVALUE_TYPED_CONSTRUCTOR(KCTimeEx, KCTIMEEX)
SQLVALUE_TYPED_CONSTRUCTOR(KCDateTime, KCDATETIME)
SQLVALUE_TYPED_CONSTRUCTOR(KCDateTimeEx, KCDATETIMEEX)
SQLVALUE_TYPED_CONSTRUCTOR(KCString, KCSTRING)
SQLVALUE_TYPED_CONSTRUCTOR(KCDurationEx, KCDURATIONEX)
SQLVALUE_TYPED_CONSTRUCTOR(KCBlob, BLOB)
#undef SQLVALUE_TYPED_CONSTRUCTOR

SQLBindableValue::~SQLBindableValue() = default;

namespace sqlvalue_detail {

// Writes the bare value, without kind or null marker; the reader must know both by other means.
void StreamByKind(SQLSocketBuffer& buffer, const SQLValueI& value) {
    Ops(value.GetKind()).stream(buffer, value.GetValueAddr());
}

// Reads into the bound variable if there is one and leaves the null state as it was, so the caller
// has to clear it.
void UnstreamByKind(SQLSocketBuffer& buffer, SQLValueI& value) {
    UnstreamKindAt(buffer, value.GetKind(), value.GetValueAddr());
}

// The address must hold a live object of the kind's type, since the reading assigns to it.
void UnstreamKindAt(SQLSocketBuffer& buffer, SQLValueI::Kind kind, void* at) {
    Ops(kind).unstream(buffer, at);
}

// The pointer fits only this kind: whoever keeps it, as SQLRowReader does, must look it up again
// if the value's kind changes.
Unstreamer UnstreamerOf(SQLValueI::Kind kind) {
    return Ops(kind).unstream;
}

Skipper SkipperOf(SQLValueI::Kind kind) {
    return Ops(kind).skip;
}

}  // namespace sqlvalue_detail
