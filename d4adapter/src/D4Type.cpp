#include "D4Type.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

#include "D4Adapter.h"
#include "D4Class.h"
#include "D4Util.h"
#include "KCDateTime.h"
#include "KCString.h"
#include "ZTXAdapter.h"
#include "ZTXObject.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr LONG kInvalidArgument = 3071;
constexpr char16_t kTypeSource[] = u"D4Type";
constexpr char16_t kReplacementCharacter = 0xFFFD;

bool IsInteger(VARENUM type) {
    return type == VT_I2 || type == VT_I4 || type == VT_BOOL || (type >= VT_I1 && type <= VT_UINT);
}

bool IsUnsigned32(VARENUM type) {
    return type == VT_UI4 || type == VT_UINT;
}

constexpr LONG kValueRefused = 3036;
// The framework's code for a value that does not read as a type.
constexpr LONG kUnreadable = 3030;

// The smallest and largest whole number that a whole-number type holds;
// the types without a range of their own travel as 32-bit integers.
struct WholeRange {
    std::int64_t lowest;
    std::int64_t highest;
};

WholeRange RangeOf(VARENUM type) {
    switch (type) {
        case VT_I1:
            return {-128, 127};
        case VT_UI1:
            return {0, 255};
        case VT_I2:
            return {-32768, 32767};
        case VT_UI2:
            return {0, 65535};
        case VT_UI4:
        case VT_UINT:
            return {0, 4294967295};
        default:
            return {INT32_MIN, INT32_MAX};
    }
}

// The whole number `value` gives: a text read strictly as one (a
// floating-point text such as "1e3" is none, as for a signed attribute), a
// floating-point value without fraction, or the number any other value
// reads as; nothing for a value that gives none.
std::optional<double> WholeNumber(const ZTXData& value) {
    const ZTX::DataType type = value.GetType();
    if (type == ZTX::kString || type == ZTX::kWideString) {
        bool read = false;
        const std::int64_t number = KCString(value.AsString()).AsInt64(&read);
        return read ? std::optional<double>(static_cast<double>(number)) : std::nullopt;
    }
    const ZTXData number = value.TryAs(ZTX::kFloat);
    const double read = number.AsFloat(0.0);
    if (number.IsNull() || number.IsEmpty() || read != std::trunc(read)) {
        return std::nullopt;
    }
    return read;
}

bool Holds(const WholeRange& range, double number) {
    return number >= static_cast<double>(range.lowest) &&
           number <= static_cast<double>(range.highest);
}

// The refusal of `value` for `name`, which holds the whole numbers of
// `range`: a whole number beyond them, or a value that gives none.
ZTXStatus WholeNumberRefusal(const ZTXData& value, const ZTXString& name, const WholeRange& range) {
    if (const std::optional<double> number = WholeNumber(value); number && !Holds(range, *number)) {
        return ZTXErrorStr(kTypeSource, __LINE__, kValueRefused,
                           D4Adapter::GetMessage(12094, value.AsString({}, 0, 64), name,
                                                 range.lowest, range.highest));
    }
    return ZTXErrorStr(kTypeSource, __LINE__, kUnreadable,
                       D4Adapter::GetMessage(12137, value.AsString({}, u'"', 64), name,
                                             range.lowest, range.highest));
}

// The refusal of `value`, which does not read as the number or date-time
// `type`, naming `name` and what it holds: the conversion that found it so
// knows the type only by its framework number.
ZTXStatus UnreadableRefusal(const D4Type& type, const ZTXData& value, const ZTXString& name) {
    constexpr double kLargestDouble = std::numeric_limits<double>::max();
    switch (type.GetType()) {
        case ZTX::kInteger:
            return WholeNumberRefusal(value, name, RangeOf(type.GetVarType()));
        case ZTX::kFloat:
            return ZTXErrorStr(kTypeSource, __LINE__, kUnreadable,
                               D4Adapter::GetMessage(12140, value.AsString({}, u'"', 64), name,
                                                     KCString::FromDouble(-kLargestDouble),
                                                     KCString::FromDouble(kLargestDouble)));
        default:
            return ZTXErrorStr(kTypeSource, __LINE__, kUnreadable,
                               D4Adapter::GetMessage(12141, value.AsString({}, u'"', 64), name));
    }
}

// `value` as the unsigned 32-bit VARIANT the layer takes for `name`: a
// whole number from 0 to 4294967295.  The framework's integers are signed
// 32 bits, so a number past their end comes as a floating-point value or a
// text; a negative one would be stored as a number its attribute cannot
// hold.
com::Variant Unsigned32(const ZTXData& value, const ZTXString& name) {
    const WholeRange range = RangeOf(VT_UI4);
    const std::optional<double> number = WholeNumber(value);
    if (!number || !Holds(range, *number)) {
        throw WholeNumberRefusal(value, name, range);
    }
    VARIANT made;
    VariantInit(&made);
    made.vt = VT_UI4;
    made.ulVal = static_cast<ULONG>(*number);
    return com::Variant::Attach(&made);
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The offset of the first unit of `text` that is half of a character
// without its other half, or npos when all of it reads as text.
std::size_t FirstLoneSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

// "U+" and the unit's four hexadecimal digits.
ZTXString UnitName(char16_t unit) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    ZTXString name = u"U+";
    for (int shift = 12; shift >= 0; shift -= 4) {
        name += kDigits[(unit >> shift) & 0xF];
    }
    return name;
}

const char* ScalarName(VARENUM type) {
    switch (type) {
        case VT_NULL:
            return "null";
        case VT_I2:
            return "i2";
        case VT_I4:
            return "i4";
        case VT_R4:
            return "float";
        case VT_R8:
            return "double";
        case VT_DATE:
            return "date";
        case VT_BOOL:
            return "bool";
        case VT_I1:
            return "i1";
        case VT_UI1:
            return "ui1";
        case VT_UI2:
            return "ui2";
        case VT_UI4:
            return "ui4";
        case VT_I8:
            return "i8";
        case VT_UI8:
            return "ui8";
        case VT_INT:
            return "int";
        case VT_UINT:
            return "uint";
        default:
            return "????";
    }
}

}  // namespace

ZTX::DataType D4Type::GetType() const {
    if (type_ == VT_BSTR && stringType_ == kDateString) {
        return ZTX::kDateTime;
    }
    return GetNativeType();
}

ZTX::DataType D4Type::GetNativeType() const {
    if (IsInteger(type_)) {
        return ZTX::kInteger;
    }
    switch (type_) {
        case VT_NULL:
            return ZTX::kNull;
        case VT_R4:
        case VT_R8:
            return ZTX::kFloat;
        case VT_DATE:
            return ZTX::kDateTime;
        case VT_BSTR:
            return ZTX::kString;
        case VT_DISPATCH:
            if (class_ == nullptr) {
                return ZTX::kEmpty;
            }
            return cardinality_ == kOptional || cardinality_ == kOne ? ZTX::kObject : ZTX::kVector;
        default:
            return ZTX::kEmpty;
    }
}

void D4Type::SetStringType(StringType kind) {
    if (type_ != VT_BSTR) {
        ZTXAdapter::gAddError(ZTXError(kTypeSource, 130, kInvalidArgument));
        return;
    }
    stringType_ = kind;
    if (kind == kDateString) {
        length_ = kDateLength;
    }
}

void D4Type::SetLength(USHORT length) {
    if (type_ != VT_BSTR) {
        ZTXAdapter::gAddError(ZTXError(kTypeSource, 149, kInvalidArgument));
        return;
    }
    length_ = length;
}

void D4Type::RefersTo(D4Cardinality cardinality, D4Class* referenced) {
    type_ = VT_DISPATCH;
    cardinality_ = cardinality;
    class_ = referenced;
}

ZTXData D4Type::DefaultValue(bool maximum) const {
    switch (GetType()) {
        case ZTX::kInteger:
            // The largest unsigned 32-bit number is no framework integer:
            // all bits set would read as -1, and a range up to it would
            // hold nothing.
            if (maximum && IsUnsigned32(type_)) {
                return ZTXData(static_cast<double>(RangeOf(type_).highest));
            }
            return ZTXData(maximum ? static_cast<LONG>(RangeOf(type_).highest) : 0, ZTX::kInteger);
        case ZTX::kFloat:
            return ZTXData(0.0);
        case ZTX::kDateTime:
            return ZTXData(maximum ? KCDateTime::maximum : KCDateTime::minimum);
        case ZTX::kString:
            return maximum ? ZTXData(std::u16string(length_, kReplacementCharacter))
                           : ZTXData(std::u16string_view());
        case ZTX::kObject:
            return ZTXData(ZTXObject());
        default:
            return ZTXData();
    }
}

void D4Type::Dump(std::ostream& out) const {
    if (type_ == VT_DISPATCH) {
        out << (cardinality_ == kOptional || cardinality_ == kOne ? "object(" : "vector(");
        out << (class_ != nullptr ? KCString(class_->GetName()).AsUTF8() : "????") << ")";
        return;
    }
    if (type_ == VT_BSTR) {
        out << (stringType_ == kDateString ? "date" : "string");
        if (length_ != 0) {
            out << "(" << length_ << ")";
        }
        return;
    }
    out << ScalarName(type_);
}

void D4Type::AsVariant(com::Variant& out, const ZTXData& value, const ZTXString& name) const {
    const ZTX::DataType type = GetType();
    const ZTX::DataType native = GetNativeType();
    if (value.IsNull() && type != ZTX::kDateTime && type != ZTX::kObject && type != ZTX::kVector) {
        throw ZTXErrorStr(kTypeSource, __LINE__, kValueRefused, D4Adapter::GetMessage(12093, name));
    }
    ZTXData given = value;
    if (type == ZTX::kDateTime && native == ZTX::kString) {
        // The layer holds no date as the empty text, and a date as the
        // text of its day: any other text would be stored where the layer
        // keeps a date.
        given = value.IsNull() ? ZTXData(std::u16string_view()) : value.TryAs(ZTX::kDateTime);
        if (given.IsNull()) {
            throw UnreadableRefusal(*this, value, name);
        }
    }
    if (IsUnsigned32(type_)) {
        out = Unsigned32(given, name);
        return;
    }
    com::Variant made;
    try {
        ZTXDataAsVariant(made, given, native, false);
    } catch (const ZTXStatus& refused) {
        // A text refuses only the undefined value, which has nothing to
        // show: the framework's words serve it.
        if (!refused.Is(kUnreadable) || type == ZTX::kString) {
            throw;
        }
        throw UnreadableRefusal(*this, given, name);
    }
    const VARIANT& raw = made.Get();
    const WholeRange range = RangeOf(type_);
    if (raw.vt == VT_I4 && !Holds(range, raw.lVal)) {
        throw ZTXErrorStr(
            kTypeSource, __LINE__, kValueRefused,
            D4Adapter::GetMessage(12094, raw.lVal, name, range.lowest, range.highest));
    }
    if (raw.vt == VT_BSTR) {
        const std::u16string_view text(raw.bstrVal, SysStringLen(raw.bstrVal));
        // Half a character reads as none: the layer would store U+FFFD.
        if (const std::size_t lone = FirstLoneSurrogate(text); lone != text.npos) {
            throw ZTXErrorStr(kTypeSource, __LINE__, kValueRefused,
                              D4Adapter::GetMessage(12120, name, static_cast<ULONG>(lone + 1),
                                                    UnitName(text[lone])));
        }
        if (length_ != 0 && text.size() > length_) {
            throw ZTXErrorStr(kTypeSource, __LINE__, kValueRefused,
                              D4Adapter::GetMessage(12095, name, static_cast<LONG>(length_),
                                                    static_cast<LONG>(text.size())));
        }
    }
    out = std::move(made);
}
