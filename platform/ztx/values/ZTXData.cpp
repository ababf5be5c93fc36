/*
 * Holds one typed value and reads it out in other types. A constructor or Assign settles three
 * things together: type_ says what the value is, holder_ says where the content lies, and scalar_
 * or payload_ carries it. The readings branch on type_, and the element methods on holder_ as
 * well. Text is the meeting point: AsCharP and TextOfValue turn other types into text, while the
 * number and date readings parse a text they get from AsCharP. TryAs builds its conversions on
 * these readings, and As adds the report of a failure.
 */
#include "ZTXData.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "ComValues.h"
#include "KCString.h"
#include "ZTXAdapter.h"
#include "ZTXCounted.h"
#include "ZTXObject.h"
#include "ZTXPtrHandler.h"
#include "ZTXStatusHelpers.h"
#include "ZTXVector.h"

// What a value owns, shared by its copies and never changed once made.
class ZTXInternalData::Payload : public ZTXCounted {
  public:
    ZTXString text;
    KCBlob blob;
    // GetNbElement and GetElement look at vector first, then handler, then objects, so a payload
    // fills just one of the three.
    ZTXVector* vector = nullptr;       // owned
    ZTXPtrHandler* handler = nullptr;  // owned; an adapter's code
    std::vector<ZTXObject> objects;    // the framework's own copies

  private:
    // Private, so a payload must be made with new and ends through Release, which reaches this
    // destructor virtually. Deleting a null pointer does nothing, so payloads without a vector or
    // handler need no test.
    ~Payload() override {
        delete vector;
        delete handler;
    }
};

// These are defaulted here because the header only declares Payload, and the smart pointer members
// are handled with the whole type in view.
ZTXInternalData::ZTXInternalData() = default;
ZTXInternalData::ZTXInternalData(const ZTXInternalData& other) = default;
ZTXInternalData::ZTXInternalData(ZTXInternalData&& other) noexcept = default;
ZTXInternalData& ZTXInternalData::operator=(const ZTXInternalData& other) = default;
ZTXInternalData& ZTXInternalData::operator=(ZTXInternalData&& other) noexcept = default;
ZTXInternalData::~ZTXInternalData() = default;

// Puts each field back to its initial value. Letting go of payload_ may delete the payload, and
// with it an owned vector or handler, when this was the last holder.
void ZTXInternalData::Clear() {
    type_ = ZTX::kEmpty;
    rule_ = ZTX::kCopy;
    holder_ = Holder::kInline;
    scalar_ = Scalar{};
    userType_ = nullptr;
    payload_ = nullptr;
    textOfValue_ = nullptr;
}

// The first parameter is unnamed because the old type plays no part. A null pointer still sets
// type, rule and user type, which gives a typed value with 0 elements.
void ZTXInternalData::Assign(ZTX::DataType, void* pointer, ZTX::AllocType rule,
                             ZTX::DataType newType, const char16_t* userType) {
    // Must come before the fields are set, since it resets them too. It may delete the former
    // handler, so `pointer` must not belong to the content being dropped.
    Clear();
    type_ = newType;
    rule_ = rule;
    userType_ = userType;
    if (pointer == nullptr) {
        return;
    }
    // One object handle is assumed here even when newType is a vector, so GetNbElement gives 1.
    if (rule == ZTX::kBorrow) {
        holder_ = Holder::kBorrowedObject;
        scalar_.pointer = pointer;
        return;
    }
    payload_ = new Payload();
    // The cast from void* adjusts nothing, so the caller must have converted a ZTXPtrHandler*, not
    // a pointer to some other base or derived type.
    payload_->handler = static_cast<ZTXPtrHandler*>(pointer);
    holder_ = Holder::kPayload;
}

ZTXData::ZTXData(bool value) {
    type_ = ZTX::kBoolean;
    scalar_.boolean = value;
}

ZTXData::ZTXData(int value) {
    type_ = ZTX::kInteger;
    scalar_.integer = value;
}

// The switch decides which union member is written, and that member must match the one the
// readings later use for the type.
ZTXData::ZTXData(LONG value, ZTX::DataType type) {
    switch (type) {
        case ZTX::kBoolean:
            type_ = type;
            scalar_.boolean = value != 0;
            break;
        case ZTX::kInteger:
        case ZTX::kDuration:
        case ZTX::kEnumeration:
            type_ = type;
            scalar_.integer = value;
            break;
        case ZTX::kEmpty:
            break;
        // TryAs makes its null value this way, with ZTXData(0, ZTX::kNull).
        default:
            type_ = ZTX::kNull;
            break;
    }
}

ZTXData::ZTXData(double value) {
    type_ = ZTX::kFloat;
    scalar_.real = value;
}

// Date-times, dates and times are kept as their raw integer; the readings rebuild the object from
// it, and equality compares the integers directly.
ZTXData::ZTXData(KCDateTime value) {
    type_ = ZTX::kDateTime;
    scalar_.integer = value.Raw();
}

ZTXData::ZTXData(KCDateEx value) {
    type_ = ZTX::kDate;
    scalar_.integer = value.Raw();
}

ZTXData::ZTXData(KCTimeEx value) {
    type_ = ZTX::kTime;
    scalar_.integer = value.Raw();
}

ZTXData::ZTXData(const char16_t* text, ZTX::AllocType rule) {
    type_ = ZTX::kString;
    rule_ = rule;
    // A null text is not borrowed but falls through to an empty payload, so AsCharP never returns
    // a null borrowed pointer.
    if (rule == ZTX::kBorrow && text != nullptr) {
        holder_ = Holder::kBorrowedText;
        scalar_.text = text;
        return;
    }
    payload_ = new Payload();
    holder_ = Holder::kPayload;
    if (text != nullptr) {
        payload_->text = text;
        // The array is freed as soon as its units are copied, so the caller's pointer is dead once
        // the constructor returns.
        if (rule == ZTX::kTakeOwnership) {
            delete[] text;
        }
    }
}

// Takes the length from the view, so no terminating 0 is needed and units of 0 inside the text are
// kept in the payload.
ZTXData::ZTXData(std::u16string_view text) {
    type_ = ZTX::kString;
    payload_ = new Payload();
    payload_->text = text;
    holder_ = Holder::kPayload;
}

ZTXData::ZTXData(ZTXVector* vector, ZTX::AllocType rule) {
    type_ = ZTX::kVector;
    rule_ = rule;
    // The holder stays kInline, which the element methods count as 0 elements.
    if (vector == nullptr) {
        return;
    }
    if (rule == ZTX::kBorrow) {
        holder_ = Holder::kBorrowedVector;
        scalar_.pointer = vector;
        return;
    }
    payload_ = new Payload();
    // With kTakeOwnership the vector must come from new, since the payload deletes it; with kCopy
    // the caller's vector stays the caller's.
    payload_->vector = rule == ZTX::kTakeOwnership ? vector : new ZTXVector(*vector);
    holder_ = Holder::kPayload;
}

ZTXData::ZTXData(const ZTXObject& object) {
    type_ = ZTX::kObject;
    payload_ = new Payload();
    // The handle is stored even if it is empty, so an object value made here has exactly one
    // element.
    payload_->objects.push_back(object);
    holder_ = Holder::kPayload;
}

ZTXData::ZTXData(const KCBlob& blob) {
    type_ = ZTX::kBlob;
    payload_ = new Payload();
    payload_->blob = blob;
    holder_ = Holder::kPayload;
}

namespace {

bool IsText(ZTX::DataType type) {
    return type == ZTX::kString || type == ZTX::kWideString;
}

// A double within the 32-bit range, truncated; `fallback` outside it.
LONG IntegerOf(double value, LONG fallback) {
    // The finite test has to be there for NaN, which compares false with both limits and would
    // otherwise reach the cast, where the result is undefined.
    if (!std::isfinite(value) || value < std::numeric_limits<LONG>::min() ||
        value > std::numeric_limits<LONG>::max()) {
        return fallback;
    }
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<LONG>(value);
}

}  // namespace

// The default is used only for a float out of range, a text that is no number, and types with no
// integer reading.
LONG ZTXData::AsInteger(LONG defaultValue) const {
    switch (type_) {
        case ZTX::kBoolean:
            return scalar_.boolean ? 1 : 0;
        case ZTX::kInteger:
        case ZTX::kDuration:
        case ZTX::kEnumeration:
        case ZTX::kDateTime:
        case ZTX::kDate:
        case ZTX::kTime:
            // For date-times, dates and times this is the raw integer, not a calendar number such
            // as the year.
            return scalar_.integer;
        case ZTX::kFloat:
            return IntegerOf(scalar_.real, defaultValue);
        case ZTX::kString:
        case ZTX::kWideString: {
            bool ok = false;
            const LONG value = KCString(AsCharP(u"")).AsLong(&ok);
            return ok ? value : defaultValue;
        }
        default:
            return defaultValue;
    }
}

// Dates and times give the default here, although AsInteger reads their raw integer.
double ZTXData::AsFloat(double defaultValue) const {
    switch (type_) {
        case ZTX::kFloat:
            return scalar_.real;
        case ZTX::kBoolean:
        case ZTX::kInteger:
        case ZTX::kDuration:
        case ZTX::kEnumeration:
            // These types always have an integer reading, so the 0 passed as default is never
            // returned in place of a value.
            return AsInteger(0);
        case ZTX::kString:
        case ZTX::kWideString: {
            bool ok = false;
            const double value = KCString(AsCharP(u"")).AsDouble(&ok);
            return ok ? value : defaultValue;
        }
        default:
            return defaultValue;
    }
}

// A time alone gives the default, because it names no day.
KCDateTime ZTXData::AsDateTime(KCDateTime defaultValue) const {
    switch (type_) {
        case ZTX::kDateTime:
            return KCDateTime(scalar_.integer);
        case ZTX::kDate: {
            // A date becomes the moment at KCTimeEx::minimum on that day in the local time zone.
            const KCDateTimeEx moment(KCDateEx::FromRaw(scalar_.integer), KCTimeEx::minimum,
                                      KCDateTime::localTimeZone);
            return moment.AsKCDateTime(KCDateTime::localTimeZone);
        }
        case ZTX::kString:
        case ZTX::kWideString: {
            KCDateTime value;
            // A null result from FromString means success; `value` is returned only then.
            if (value.FromString(KCString(AsCharP(u"")), KCDateTime::localTimeZone).IsNull()) {
                return value;
            }
            return defaultValue;
        }
        default:
            return defaultValue;
    }
}

KCDateEx ZTXData::AsDate(KCDateEx defaultValue) const {
    switch (type_) {
        case ZTX::kDate:
            return KCDateEx::FromRaw(scalar_.integer);
        case ZTX::kDateTime: {
            KCString text;
            // The moment is written as local text and parsed back, so the date is the local
            // calendar day, which may differ from the day in UTC.
            KCDateTime(scalar_.integer).AsString(text, u"%Y-%m-%d", KCDateTime::localTimeZone);
            bool ok = false;
            const KCDateEx date = KCDateEx::FromString(text.view(), &ok);
            return ok ? date : defaultValue;
        }
        case ZTX::kString:
        case ZTX::kWideString: {
            bool ok = false;
            const KCDateEx date = KCDateEx::FromString(AsCharP(u""), &ok);
            return ok ? date : defaultValue;
        }
        default:
            return defaultValue;
    }
}

// Works as AsDate does: a date-time goes through local text, here hours, minutes and seconds, and
// a date alone gives the default.
KCTimeEx ZTXData::AsTime(KCTimeEx defaultValue) const {
    switch (type_) {
        case ZTX::kTime:
            return KCTimeEx::FromRaw(scalar_.integer);
        case ZTX::kDateTime: {
            KCString text;
            KCDateTime(scalar_.integer).AsString(text, u"%H:%M:%S", KCDateTime::localTimeZone);
            bool ok = false;
            const KCTimeEx time = KCTimeEx::FromString(text.view(), &ok);
            return ok ? time : defaultValue;
        }
        case ZTX::kString:
        case ZTX::kWideString: {
            bool ok = false;
            const KCTimeEx time = KCTimeEx::FromString(AsCharP(u""), &ok);
            return ok ? time : defaultValue;
        }
        default:
            return defaultValue;
    }
}

const char16_t* ZTXData::AsCharP(const char16_t* defaultValue) const {
    if (type_ == ZTX::kEmpty || type_ == ZTX::kNull) {
        return defaultValue;
    }
    if (IsText(type_)) {
        if (holder_ == Holder::kBorrowedText) {
            // This is the caller's own pointer, so it is valid only as long as the caller keeps
            // the text.
            return scalar_.text;
        }
        return payload_ ? payload_->text.c_str() : u"";
    }
    // The text is made at the first call and kept in a payload, because the returned pointer must
    // outlive this call. Later calls return the same buffer.
    if (!textOfValue_) {
        textOfValue_ = new Payload();
        textOfValue_->text = TextOfValue({});
    }
    return textOfValue_->text.c_str();
}

// Gives the bare text, without the cut and the quotes that AsString adds. `format` matters only to
// date-times, dates and times.
ZTXString ZTXData::TextOfValue(std::u16string_view format) const {
    switch (type_) {
        case ZTX::kBoolean:
            return scalar_.boolean ? u"TRUE" : u"FALSE";
        case ZTX::kInteger:
        case ZTX::kDuration:
        case ZTX::kEnumeration:
            return KCString::FromInt(scalar_.integer).str();
        case ZTX::kFloat:
            return KCString::FromDouble(scalar_.real).str();
        case ZTX::kDateTime: {
            KCString text;
            const KCDateTime value(scalar_.integer);
            if (format.empty()) {
                value.AsString(text, KCDateTime::localTimeZone);
            } else {
                value.AsString(text, format, KCDateTime::localTimeZone);
            }
            return text.str();
        }
        case ZTX::kDate: {
            const KCDateEx value = KCDateEx::FromRaw(scalar_.integer);
            return (format.empty() ? value.AsString() : value.AsString(format)).str();
        }
        case ZTX::kTime: {
            const KCTimeEx value = KCTimeEx::FromRaw(scalar_.integer);
            return (format.empty() ? value.AsString() : value.AsString(format)).str();
        }
        case ZTX::kString:
        case ZTX::kWideString:
            // This does not loop back: AsCharP calls TextOfValue only for values that are no text.
            return AsCharP(u"");
        case ZTX::kBlob:
            return payload_ ? payload_->blob.AsString().str() : ZTXString();
        case ZTX::kObject:
        case ZTX::kVector: {
            ZTXString text;
            // Elements are joined with a comma and a space. Each is printed to a byte stream by
            // its own operator, and the bytes are then read as UTF-8.
            for (unsigned i = 0; i < GetNbElement(); ++i) {
                if (i != 0) {
                    text += u", ";
                }
                const ZTXObject element = GetElement(i);
                std::ostringstream out;
                out << element;
                text += KCString::FromUTF8(out.str()).str();
            }
            return text;
        }
        default:
            return ZTXString();
    }
}

// The cut comes before the quotes, so the result can be longer than maxLength. With the quote '
// and maxLength 2, the text a'b is cut to a' and comes back as 'a''', which is 5 units.
ZTXString ZTXData::AsString(std::u16string_view format, char16_t quote, unsigned maxLength) const {
    if (type_ == ZTX::kEmpty || type_ == ZTX::kNull) {
        return ZTXString();
    }
    ZTXString text = TextOfValue(format);
    if (text.size() > maxLength) {
        text.resize(maxLength);
    }
    const bool quoted =
        IsText(type_) || type_ == ZTX::kDateTime || type_ == ZTX::kDate || type_ == ZTX::kTime;
    // Numbers, booleans, blobs and objects stay bare even when a quote is asked for.
    if (quote == 0 || !quoted) {
        return text;
    }
    ZTXString enclosed(1, quote);
    for (char16_t unit : text) {
        enclosed += unit;
        if (unit == quote) {
            enclosed += unit;
        }
    }
    enclosed += quote;
    return enclosed;
}

ZTXObject ZTXData::AsObject() const {
    return GetNbElement() > 0 ? GetElement(0) : ZTXObject();
}

// The pointer leads into the shared payload and stays valid only while some value holds that
// payload.
const KCBlob* ZTXData::AsBlobP() const {
    return type_ == ZTX::kBlob && payload_ ? &payload_->blob : nullptr;
}

// The type is tested first because kPayload is also the holder of texts and blobs, which have no
// elements.
unsigned ZTXData::GetNbElement() const {
    if (type_ != ZTX::kObject && type_ != ZTX::kVector) {
        return 0;
    }
    switch (holder_) {
        case Holder::kBorrowedVector:
            return static_cast<const ZTXVector*>(scalar_.pointer)->GetNbElement();
        case Holder::kBorrowedObject:
            return 1;
        case Holder::kPayload:
            if (payload_->vector != nullptr) {
                return payload_->vector->GetNbElement();
            }
            if (payload_->handler != nullptr) {
                // The handler is asked at each call; its count is not stored in the value.
                return payload_->handler->vGetNbElement();
            }
            return static_cast<unsigned>(payload_->objects.size());
        default:
            return 0;
    }
}

ZTXObject ZTXData::GetElement(unsigned index) const {
    // This is the only bounds check for the handler's array and the handle copies below, which are
    // indexed directly.
    if (index >= GetNbElement()) {
        return ZTXObject();
    }
    switch (holder_) {
        case Holder::kBorrowedVector:
            return static_cast<const ZTXVector*>(scalar_.pointer)->GetElement(index);
        case Holder::kBorrowedObject:
            return *static_cast<const ZTXObject*>(scalar_.pointer);
        case Holder::kPayload:
            if (payload_->vector != nullptr) {
                return payload_->vector->GetElement(index);
            }
            if (payload_->handler != nullptr) {
                // The handler's pointer must lead to as many ZTXObject handles in a row as its
                // vGetNbElement reports.
                return static_cast<const ZTXObject*>(payload_->handler->vGetPointer())[index];
            }
            return payload_->objects[index];
        default:
            return ZTXObject();
    }
}

// Gives null for a vector value that Assign made, since that holds a handler or a borrowed handle.
// The vector stays owned as before: the caller must not delete it, and a change made through the
// pointer shows in all copies sharing it.
ZTXVector* ZTXData::GetVectorP() const {
    if (type_ != ZTX::kVector) {
        return nullptr;
    }
    if (holder_ == Holder::kBorrowedVector) {
        return static_cast<ZTXVector*>(scalar_.pointer);
    }
    return holder_ == Holder::kPayload ? payload_->vector : nullptr;
}

ZTXData ZTXData::As(ZTX::DataType type) const {
    ZTXData converted = TryAs(type);
    // An empty value comes back empty, not null, and a null value was null before, so neither is
    // reported. The status carries the value's text, quoted and cut to 64 units, and the wanted
    // type as a number.
    if (converted.IsNull() && !IsNull()) {
        ZTXAdapter::gAddError(
            ZTXError(u"ZTXData", __LINE__, 3030, AsString({}, u'"', 64), static_cast<LONG>(type)));
    }
    return converted;
}

// Owned text is taken straight from the payload. AsString would read it through AsCharP, which
// ends at the first unit of 0, and would cut it at 65535 units.
BSTR ZTXData::AsBSTR() const {
    // A BSTR carries its length, so a text that holds 0 units travels whole.
    const ZTXString text =
        IsText(type_) && holder_ == Holder::kPayload ? payload_->text : AsString();
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

ZTXData ZTXData::TryAs(ZTX::DataType type) const {
    if (type_ == ZTX::kEmpty || type_ == ZTX::kNull) {
        return *this;
    }
    // A text asked for as the other text type is returned unchanged and keeps its own type number.
    if (type == type_ || (IsText(type) && IsText(type_))) {
        return *this;
    }
    // A reading that gives either of two defaults could not be made.
    switch (type) {
        case ZTX::kEmpty:
            return ZTXData();
        case ZTX::kBoolean:
        case ZTX::kInteger:
        case ZTX::kDuration:
        case ZTX::kEnumeration: {
            // The text 12 gives 12 with either default and is accepted. A text that is no number
            // gives 0 and then 1, and the difference marks the failure, so a real 0 or 1 is not
            // mistaken for one.
            const LONG value = AsInteger(0);
            return value != AsInteger(1) ? ZTXData(0, ZTX::kNull) : ZTXData(value, type);
        }
        case ZTX::kFloat: {
            const double value = AsFloat(0.0);
            return value != AsFloat(1.0) ? ZTXData(0, ZTX::kNull) : ZTXData(value);
        }
        case ZTX::kString:
        case ZTX::kWideString:
            return ZTXData(std::u16string_view(AsString()));
        case ZTX::kDateTime: {
            const KCDateTime value = AsDateTime(KCDateTime(0));
            return value != AsDateTime(KCDateTime(1)) ? ZTXData(0, ZTX::kNull) : ZTXData(value);
        }
        case ZTX::kDate: {
            // Dates and times have a null of their own, so one reading with that as default is
            // enough.
            const KCDateEx value = AsDate(KCDateEx::null);
            return value.IsNull() ? ZTXData(0, ZTX::kNull) : ZTXData(value);
        }
        case ZTX::kTime: {
            const KCTimeEx value = AsTime(KCTimeEx::null);
            return value.IsNull() ? ZTXData(0, ZTX::kNull) : ZTXData(value);
        }
        case ZTX::kObject:
            // An empty vector becomes an object value holding one empty handle, not the null
            // value.
            return type_ == ZTX::kVector ? ZTXData(AsObject()) : ZTXData(0, ZTX::kNull);
        default:
            return ZTXData(0, ZTX::kNull);
    }
}

bool ZTXData::operator==(const ZTXData& other) const {
    const bool bothText = IsText(type_) && IsText(other.type_);
    if (type_ != other.type_ && !bothText) {
        return false;
    }
    switch (type_) {
        case ZTX::kEmpty:
        case ZTX::kNull:
            return true;
        case ZTX::kBoolean:
            return scalar_.boolean == other.scalar_.boolean;
        // The comparison is exact, without tolerance, and a NaN is not equal even to itself.
        case ZTX::kFloat:
            return scalar_.real == other.scalar_.real;
        case ZTX::kString:
        case ZTX::kWideString:
            return std::u16string_view(AsCharP(u"")) == std::u16string_view(other.AsCharP(u""));
        case ZTX::kBlob:
            return *AsBlobP() == *other.AsBlobP();
        case ZTX::kObject:
        case ZTX::kVector: {
            if (GetNbElement() != other.GetNbElement()) {
                return false;
            }
            for (unsigned i = 0; i < GetNbElement(); ++i) {
                // Compares which object each handle refers to, position by position, so the same
                // objects in another order are unequal.
                if (GetElement(i).GetInternalP() != other.GetElement(i).GetInternalP()) {
                    return false;
                }
            }
            return true;
        }
        default:
            // Integers, durations, enumerations, date-times, dates and times all keep their
            // content in scalar_.integer.
            return scalar_.integer == other.scalar_.integer;
    }
}
