// ZTXData: one framework value, typed by ZTX::DataType.
//
// Scalars (booleans, integers, durations, enumerations, floating point,
// dates, times and date-times) live in the value itself.  Texts, blobs,
// objects and vectors that the value owns live in a counted payload that
// copies of the value share; a value never changes its payload's contents,
// so copies stay independent.  A borrowed text, vector or object array
// (ZTX::kBorrow) is the caller's pointer, which must outlive the value and
// its copies.
//
// Objects and vectors of objects (types 10 and 9) are held either as a
// framework vector (ZTXVector), as copies of object handles, or through a
// pointer handler that an adapter made (ZTXInternalDataAssign): the handler
// is the adapter's code and is deleted, through its virtual destructor, when
// the last value holding it goes.
//
// The readings (AsInteger, AsString, ...) convert where a conversion is
// plain and give the default otherwise; docs/framework.md lists them.
// A conversion that fails (As) says so on the global error list, so that a
// caller converting several values learns afterwards that one failed.
#ifndef PLATFORM_ZTX_VALUES_ZTXDATA_H_
#define PLATFORM_ZTX_VALUES_ZTXDATA_H_

#include <string_view>

#include "ComTypes.h"
#include "KCBlob.h"
#include "KCDateTime.h"
#include "KCSmartPtr.h"
#include "WinTypes.h"
#include "ZTXTypes.h"

class ZTXObject;
class ZTXVector;

// The body of a value: its type and content.
class ZTX_API ZTXInternalData {
  public:
    ZTXInternalData();
    ZTXInternalData(const ZTXInternalData& other);
    ZTXInternalData(ZTXInternalData&& other) noexcept;
    ZTXInternalData& operator=(const ZTXInternalData& other);
    ZTXInternalData& operator=(ZTXInternalData&& other) noexcept;
    ~ZTXInternalData();

    // Drops the former content and stores `pointer` as a value of
    // `newType` (9 or 10): with kBorrow the caller's array of object handles
    // (of one element), with kCopy and kTakeOwnership a pointer handler,
    // which the value deletes when its last holder goes.  `oldType` is the
    // type the caller believes the value had; the value knows its own.
    // `userType` is kept as the caller's pointer.
    void Assign(ZTX::DataType oldType, void* pointer, ZTX::AllocType rule, ZTX::DataType newType,
                const char16_t* userType);

    ZTX::DataType GetType() const { return type_; }
    ZTX::AllocType GetAllocType() const { return rule_; }
    const char16_t* GetUserType() const { return userType_; }

  protected:
    class Payload;
    // Where the content is.
    enum class Holder : unsigned char {
        kInline,          // a scalar, or no content
        kBorrowedText,    // scalar_.text
        kBorrowedVector,  // scalar_.pointer, a ZTXVector
        kBorrowedObject,  // scalar_.pointer, one ZTXObject
        kPayload,         // payload_
    };

    void Clear();

    ZTX::DataType type_ = ZTX::kEmpty;
    ZTX::AllocType rule_ = ZTX::kCopy;
    Holder holder_ = Holder::kInline;
    union Scalar {
        bool boolean;
        LONG integer;
        double real;
        const char16_t* text;  // a borrowed text
        void* pointer;         // a borrowed vector or object handle
    } scalar_{};
    const char16_t* userType_ = nullptr;
    KCSmartPtr<Payload> payload_;
    // The text of a value that is no text, made by AsCharP; this value's
    // own, not shared with copies.
    mutable KCSmartPtr<Payload> textOfValue_;
};

class ZTX_API ZTXData : public ZTXInternalData {
  public:
    // The empty value (type 0).
    ZTXData() = default;
    explicit ZTXData(bool value);
    // An integer (type 2).
    explicit ZTXData(int value);
    // A value of `type` from an integer: 1 (not 0 is true), 2, 5 and 8 keep
    // it; 0 and 13 give the empty and the null value; any other type gives
    // the null value.
    ZTXData(LONG value, ZTX::DataType type);
    explicit ZTXData(double value);
    explicit ZTXData(KCDateTime value);
    explicit ZTXData(KCDateEx value);
    explicit ZTXData(KCTimeEx value);
    // A string (type 6).  A null text is the empty text.  kTakeOwnership
    // takes an array made with new[] and frees it at the end.
    explicit ZTXData(const char16_t* text, ZTX::AllocType rule = ZTX::kCopy);
    explicit ZTXData(std::u16string_view text);
    // A vector of objects (type 9): borrowed, copied, or taken over (freed
    // at the end).  A null vector is an empty vector.
    ZTXData(ZTXVector* vector, ZTX::AllocType rule);
    // An object value (type 10) holding its own copy of the handle.
    explicit ZTXData(const ZTXObject& object);
    // A blob (type 11), copied.
    explicit ZTXData(const KCBlob& blob);

    ZTX::DataType GetType() const { return type_; }
    bool IsEmpty() const { return type_ == ZTX::kEmpty; }
    bool IsNull() const { return type_ == ZTX::kNull; }

    // Readings; the default when the value cannot be read so.
    LONG AsInteger(LONG defaultValue) const;
    double AsFloat(double defaultValue) const;
    KCDateTime AsDateTime(KCDateTime defaultValue) const;
    KCDateEx AsDate(KCDateEx defaultValue) const;
    KCTimeEx AsTime(KCTimeEx defaultValue) const;
    // A pointer into the value's own text (for a value that is no string,
    // its text as AsString gives it); valid while the value lives unchanged.
    // The default for the empty and the null value.
    const char16_t* AsCharP(const char16_t* defaultValue) const;
    // The value's text.  `format` formats dates, times and date-times (the
    // core library's default format when empty).  A `quote` other than 0
    // encloses texts, dates, times and date-times in it, inner quotes
    // doubled.  The text is cut after `maxLength` units, before quoting.
    // The empty and the null value give the empty text.
    ZTXString AsString(std::u16string_view format = {}, char16_t quote = 0,
                       unsigned maxLength = 65535) const;
    // The object of an object value, the first element of a vector;
    // otherwise an empty handle.
    ZTXObject AsObject() const;
    // The blob of a blob value, else null.
    const KCBlob* AsBlobP() const;

    // Elements of an object or vector value (0 for any other value).
    unsigned GetNbElement() const;
    ZTXObject GetElement(unsigned index) const;
    // The framework vector a vector value holds, else null.
    ZTXVector* GetVectorP() const;

    // The value converted to `type`; the empty and the null value stay as
    // they are, and a value that cannot be converted gives the null value
    // and puts one status (3030) on the global error list.
    ZTXData As(ZTX::DataType type) const;
    // The same conversion for a caller that only asks whether the value can
    // be read as `type`: a failure gives the null value and tells nobody.
    ZTXData TryAs(ZTX::DataType type) const;
    // The value's text (AsString) as a new BSTR, which the caller frees with
    // SysFreeString; null when no block could be had.
    BSTR AsBSTR() const;

    // Same type (6 and 7 count as one) and same value; objects are equal
    // when they are the same objects.
    bool operator==(const ZTXData& other) const;

  private:
    ZTXString TextOfValue(std::u16string_view format) const;
};

#endif  // PLATFORM_ZTX_VALUES_ZTXDATA_H_
