// SQLValue: the SQL client's typed value, one of 19 kinds.
//
// A value has one 32-bit state word (kind in bits 0 to 15, a flag field in
// bits 16 to 31 whose top bit is the null flag) and in-place storage for the
// value of its kind.  Everything that depends on the kind goes through the
// per-kind tables of SQLValue.cpp, indexed by the kind, so the classes below
// hold no switch over kinds.  A SQLBindableValue can redirect its storage and
// its null state into variables of the caller (Bind), so that fetched rows
// land there directly.
#ifndef SQLCLIENT_SQLVALUE_H_
#define SQLCLIENT_SQLVALUE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "KCString.h"
#include "KCValues.h"
#include "WinTypes.h"

class KCExecContext;

class SQLValueI {
  public:
    // The number is the kind code on the wire and the index into the
    // per-kind tables.
    enum Kind : std::int16_t {
        UNDEFINED = 0,
        BOOL = 1,
        INT = 2,
        UINT = 3,
        LONG = 4,
        ULONG = 5,
        INT64 = 6,
        UINT64 = 7,
        DOUBLE = 8,
        KCDOUBLE = 9,
        KCDATEEX = 10,
        KCTIMEEX = 11,
        KCDATETIME = 12,
        KCDATETIMEEX = 13,
        KCSTRING = 14,
        OBJECTP = 15,
        KCDURATION = 16,
        KCDURATIONEX = 17,
        BLOB = 18,
    };
    static constexpr int kKindCount = 19;

    static constexpr bool IsValidKind(int code) { return code >= 0 && code < kKindCount; }

    virtual ~SQLValueI() = default;

    // The address at which the value of the current kind lies: the own
    // storage, or the caller's variable while one is bound.
    virtual void* GetValueAddr() const = 0;
    // The caller's null variable while one is bound, else null.
    virtual bool* GetUserNullVarAddr() const { return nullptr; }
    // "<NULL>" for a null value, otherwise the kind's text form.  The exec
    // context may be null; dates and times then use the first predefined zone.
    virtual KCString AsString(const KCExecContext* context) const = 0;
    // "<NULL>" makes the value null; any other text clears the null flag and
    // is parsed by the kind.  Gives the parser's success.
    virtual bool FromString(const KCString& text, const KCExecContext* context) = 0;
    // Redirects the storage; only a SQLBindableValue does anything with it.
    virtual void SetUserVarAddr(void* /*valueAddr*/, bool* /*nullAddr*/) const {}

    Kind GetKind() const { return static_cast<Kind>(static_cast<std::int16_t>(state_ & 0xFFFFu)); }

    // Null by a bound null variable, by the null flag or by content (a
    // DOUBLE of DBL_MAX, a KCDATEEX of 0, a null KCString...).
    bool IsNull() const;
    // True sets the null flag (or the bound null variable) and resets the
    // value to its kind's default; false only clears the flag.  Inline, so
    // that reading a fetched row into a SQLBindableValue makes no call.
    void SetNull(bool null) {
        if (null) {
            MakeNull();
        } else if (bool* nullVariable = GetUserNullVarAddr()) {
            *nullVariable = false;
        } else {
            state_ &= ~kNullFlag;
        }
    }
    // Replaces the value by its kind's default.
    void AssignDefaultValue();

    // Binds the caller's variable (and, when given, its null flag) to this
    // value: the current value is copied into it and every later write lands
    // there.  False, and nothing changes, when the variable's type is not the
    // type that the value's kind holds.  Effective on a SQLBindableValue only.
    //
    // On this platform `int` and `LONG` are one type, and so are `unsigned`
    // and `ULONG`: an int variable binds to INT and LONG values alike.
    template <class T>
    bool Bind(T& variable, bool* nullVariable = nullptr) const;
    // Ends a binding; the value reads its own storage again.
    void Unbind() const { SetUserVarAddr(nullptr, nullptr); }

  protected:
    static constexpr std::uint32_t kNullFlag = 0x80000000u;

    SQLValueI(Kind kind, int flags)
        : state_((static_cast<std::uint32_t>(flags) << 16) | static_cast<std::uint16_t>(kind)) {}
    SQLValueI(const SQLValueI&) = default;
    SQLValueI& operator=(const SQLValueI&) = default;

    void SetKindBits(Kind kind) {
        state_ = (state_ & 0xFFFF0000u) | static_cast<std::uint16_t>(kind);
    }

    std::uint32_t state_;

  private:
    void MakeNull();
    bool BindAddress(int acceptedKindMask, void* variable, bool* nullVariable) const;
};

// The type that a kind holds; Kind-indexed.  UNDEFINED holds nothing.
struct SQLNoValue {};
template <SQLValueI::Kind K>
struct SQLKindType;
#define SQLVALUE_KIND_TYPE(kind, type)    \
    template <>                           \
    struct SQLKindType<SQLValueI::kind> { \
        using Type = type;                \
    }
SQLVALUE_KIND_TYPE(UNDEFINED, SQLNoValue);
SQLVALUE_KIND_TYPE(BOOL, bool);
SQLVALUE_KIND_TYPE(INT, int);
SQLVALUE_KIND_TYPE(UINT, unsigned int);
SQLVALUE_KIND_TYPE(LONG, ::LONG);
SQLVALUE_KIND_TYPE(ULONG, ::ULONG);
SQLVALUE_KIND_TYPE(INT64, std::int64_t);
SQLVALUE_KIND_TYPE(UINT64, std::uint64_t);
SQLVALUE_KIND_TYPE(DOUBLE, double);
SQLVALUE_KIND_TYPE(KCDOUBLE, KCDouble);
SQLVALUE_KIND_TYPE(KCDATEEX, KCDateEx);
SQLVALUE_KIND_TYPE(KCTIMEEX, KCTimeEx);
SQLVALUE_KIND_TYPE(KCDATETIME, KCDateTime);
SQLVALUE_KIND_TYPE(KCDATETIMEEX, KCDateTimeEx);
SQLVALUE_KIND_TYPE(KCSTRING, KCString);
SQLVALUE_KIND_TYPE(OBJECTP, void*);
SQLVALUE_KIND_TYPE(KCDURATION, ::LONG);
SQLVALUE_KIND_TYPE(KCDURATIONEX, KCDurationEx);
SQLVALUE_KIND_TYPE(BLOB, KCBlob);
#undef SQLVALUE_KIND_TYPE

template <SQLValueI::Kind K>
using SQLKindTypeT = typename SQLKindType<K>::Type;

namespace sqlvalue_detail {

// The kinds that a caller's variable may be bound to: those whose held type
// is the variable's type, except OBJECTP and KCDURATION, which have no Bind.
template <class T, std::size_t... I>
constexpr int BindableKindMask(std::index_sequence<I...>) {
    return (0 | ... |
            ((std::is_same_v<T, SQLKindTypeT<static_cast<SQLValueI::Kind>(I)>> &&
              I != SQLValueI::OBJECTP && I != SQLValueI::KCDURATION && I != SQLValueI::UNDEFINED)
                 ? (1 << I)
                 : 0));
}

// Storage large enough and aligned for every kind's value.
template <std::size_t... I>
constexpr std::size_t MaxKindSize(std::index_sequence<I...>) {
    return std::max({sizeof(SQLKindTypeT<static_cast<SQLValueI::Kind>(I)>)...});
}
template <std::size_t... I>
constexpr std::size_t MaxKindAlign(std::index_sequence<I...>) {
    return std::max({alignof(SQLKindTypeT<static_cast<SQLValueI::Kind>(I)>)...});
}

using AllKinds = std::make_index_sequence<SQLValueI::kKindCount>;

}  // namespace sqlvalue_detail

template <class T>
bool SQLValueI::Bind(T& variable, bool* nullVariable) const {
    constexpr int mask = sqlvalue_detail::BindableKindMask<T>(sqlvalue_detail::AllKinds{});
    static_assert(mask != 0, "no value kind holds this variable type");
    return BindAddress(mask, &variable, nullVariable);
}

class SQLValue : public SQLValueI {
  public:
    // A value of `kind` holding the kind's default, not null.
    explicit SQLValue(Kind kind = UNDEFINED);
    explicit SQLValue(const bool& value);
    explicit SQLValue(const int& value);  // INT; LONG values: SQLValue::Of<LONG>
    explicit SQLValue(const unsigned int& value);
    explicit SQLValue(const std::int64_t& value);
    explicit SQLValue(const std::uint64_t& value);
    explicit SQLValue(const double& value);
    explicit SQLValue(const KCDateEx& value);
    explicit SQLValue(const KCTimeEx& value);
    explicit SQLValue(const KCDateTime& value);
    explicit SQLValue(const KCDateTimeEx& value);
    explicit SQLValue(const KCString& value);
    explicit SQLValue(const KCDurationEx& value);
    explicit SQLValue(const KCBlob& value);
    SQLValue(const SQLValue& other);
    explicit SQLValue(const SQLValueI& other);
    ~SQLValue() override;

    // A value of kind K holding `value`, not null; the way to make the kinds
    // whose held type another kind shares (LONG, ULONG, KCDURATION) or that
    // have no typed constructor (KCDOUBLE).
    template <Kind K>
    static SQLValue Of(const SQLKindTypeT<K>& value) {
        SQLValue result(K);
        *static_cast<SQLKindTypeT<K>*>(result.GetValueAddr()) = value;
        return result;
    }

    // Takes the source's kind, null state and value.
    SQLValue& operator=(const SQLValueI& source);
    SQLValue& operator=(const SQLValue& source) {
        return *this = static_cast<const SQLValueI&>(source);
    }

    // Changes the kind; the null flag stays, the value becomes the new kind's
    // default.  A binding, whose variable has the old kind's type, ends.
    void SetKind(Kind kind);

    void* GetValueAddr() const override { return const_cast<unsigned char*>(storage_); }
    KCString AsString(const KCExecContext* context) const override;
    bool FromString(const KCString& text, const KCExecContext* context) override;

    // The value's storage as the type its kind holds; the kind must be K.
    template <Kind K>
    SQLKindTypeT<K>& As() const {
        return *static_cast<SQLKindTypeT<K>*>(GetValueAddr());
    }

  private:
    static constexpr std::size_t kStorageSize =
        sqlvalue_detail::MaxKindSize(sqlvalue_detail::AllKinds{});
    static constexpr std::size_t kStorageAlign =
        sqlvalue_detail::MaxKindAlign(sqlvalue_detail::AllKinds{});

    alignas(kStorageAlign) unsigned char storage_[kStorageSize];
};

// A SQLValue whose storage and null state can be redirected into variables
// of the caller.  Every parameter and result column holds one.
class SQLBindableValue final : public SQLValue {
  public:
    explicit SQLBindableValue(Kind kind = UNDEFINED) : SQLValue(kind) {}
    SQLBindableValue(const SQLBindableValue&) = delete;
    SQLBindableValue& operator=(const SQLBindableValue&) = delete;
    ~SQLBindableValue() override;

    using SQLValue::operator=;

    void* GetValueAddr() const override {
        return valueAddr_ ? valueAddr_ : SQLValue::GetValueAddr();
    }
    bool* GetUserNullVarAddr() const override { return nullAddr_; }
    // SetNull(false) without a virtual call: what a fetched row does to
    // each of its values that is not null.
    void ClearNull() {
        if (nullAddr_ != nullptr) {
            *nullAddr_ = false;
        } else {
            state_ &= ~kNullFlag;
        }
    }
    // A null value address returns to the own storage; the null address is
    // taken either way.
    void SetUserVarAddr(void* valueAddr, bool* nullAddr) const override {
        valueAddr_ = valueAddr;
        nullAddr_ = nullAddr;
    }

  private:
    mutable void* valueAddr_ = nullptr;
    mutable bool* nullAddr_ = nullptr;
};

#endif  // SQLCLIENT_SQLVALUE_H_
