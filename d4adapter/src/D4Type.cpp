#include "D4Type.h"

#include <cmath>
#include <cstdint>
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

LONG LargestInteger(VARENUM type) {
    switch (type) {
        case VT_I2:
            return 32767;
        case VT_I1:
            return 127;
        case VT_UI1:
            return 255;
        case VT_UI2:
            return 65535;
        default:
            return 2147483647;
    }
}

constexpr double kLargestUnsigned = 4294967295.0;

bool IsUnsigned32(VARENUM type) {
    return type == VT_UI4 || type == VT_UINT;
}

constexpr LONG kValueRefused = 3036;

// The smallest and largest whole number that a small whole-number type
// holds; false for the types that take every 32-bit number.
bool SmallRange(VARENUM type, LONG& lowest, LONG& highest) {
    switch (type) {
        case VT_I1:
            lowest = -128;
            highest = 127;
            return true;
        case VT_UI1:
            lowest = 0;
            highest = 255;
            return true;
        case VT_I2:
            lowest = -32768;
            highest = 32767;
            return true;
        case VT_UI2:
            lowest = 0;
            highest = 65535;
            return true;
        default:
            return false;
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

// `value` as the unsigned 32-bit VARIANT the layer takes for `name`: a
// whole number from 0 to 4294967295.  The framework's integers are signed
// 32 bits, so a number past their end comes as a floating-point value or a
// text; a negative one would be stored as a number its attribute cannot
// hold.
com::Variant Unsigned32(const ZTXData& value, const ZTXString& name) {
    const std::optional<double> number = WholeNumber(value);
    if (!number) {
        throw ZTXErrorStr(kTypeSource, __LINE__, 3030,
                          D4Adapter::GetMessage(12137, value.AsString({}, u'"', 64), name, 0,
                                                static_cast<ULONG>(kLargestUnsigned)));
    }
    if (*number < 0 || *number > kLargestUnsigned) {
        throw ZTXErrorStr(kTypeSource, __LINE__, kValueRefused,
                          D4Adapter::GetMessage(12094, value.AsString({}, 0, 64), name, 0,
                                                static_cast<ULONG>(kLargestUnsigned)));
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
                return ZTXData(kLargestUnsigned);
            }
            return ZTXData(maximum ? LargestInteger(type_) : 0, ZTX::kInteger);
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
            throw ZTXError(kTypeSource, __LINE__, 3030, value.AsString({}, u'"', 64),
                           static_cast<LONG>(type));
        }
    }
    if (IsUnsigned32(type_)) {
        out = Unsigned32(given, name);
        return;
    }
    com::Variant made;
    ZTXDataAsVariant(made, given, native, false);
    const VARIANT& raw = made.Get();
    LONG lowest = 0;
    LONG highest = 0;
    if (raw.vt == VT_I4 && SmallRange(type_, lowest, highest) &&
        (raw.lVal < lowest || raw.lVal > highest)) {
        throw ZTXErrorStr(kTypeSource, __LINE__, kValueRefused,
                          D4Adapter::GetMessage(12094, raw.lVal, name, lowest, highest));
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
