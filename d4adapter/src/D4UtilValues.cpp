// Values between the framework and VARIANTs, the date converter, and the
// text helpers the adapter's classes share.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cwctype>

#include "D4Adapter.h"
#include "D4Util.h"
#include "KCDateTime.h"
#include "ZTXObject.h"
#include "ZTXStatusHelpers.h"
#include "ZTXTextHelpers.h"

namespace ZTXD4 {

const char16_t actionTypeName[] = u"ActionType";
const char16_t insertedType[] = u"I";
const char16_t updatedType[] = u"U";
const char16_t deletedType[] = u"D";

}  // namespace ZTXD4

// The integration layer's "DateConverter" class.
const CLSID dateConverterClsid = {
    0xD47E0D01, 0x7A1E, 0x4C0A, {0x9B, 0x31, 0x5E, 0x0D, 0xA7, 0xE0, 0x00, 0x01}};

namespace {

constexpr char16_t kUtilValuesSource[] = u"D4Util";
constexpr char16_t kDateFormat[] = u"%Y-%m-%d";
// The last second a Java date may stand for: the framework's date-times
// must stay movable into any zone.
constexpr std::int64_t kLatestSecond = 0x7FFEAE7F;

// The process-wide date converter and the DISPIDs of its two methods.
struct DateConverter {
    IDispatchPtr object;
    DISPID javaToC = DISPID_UNKNOWN;
    DISPID cToJava = DISPID_UNKNOWN;
};

DateConverter& gDateConverter() {
    static DateConverter converter;
    return converter;
}

[[noreturn]] void RaiseInvalid(const char16_t* what) {
    throw ZTXComException(com::Error(E_INVALIDARG), what);
}

// The refusal of a value that cannot be read as `type`, as the framework's
// own conversion words it.
[[noreturn]] void RefuseValue(const ZTXData& value, ZTX::DataType type) {
    throw ZTXError(kUtilValuesSource, __LINE__, 3030, value.AsString({}, u'"', 64),
                   static_cast<LONG>(type));
}

// `value` read as `type`.  A value that does not read so is refused rather
// than given some number in its place, which the layer would store as if
// the caller had given it.
ZTXData ReadAs(const ZTXData& value, ZTX::DataType type) {
    const ZTXData read = value.TryAs(type);
    if (read.IsNull() || read.IsEmpty()) {
        RefuseValue(value, type);
    }
    return read;
}

bool IsBlank(char16_t unit) {
    return std::iswspace(static_cast<wint_t>(unit)) != 0;
}

void SetText(com::Variant& out, BSTR text) {
    VARIANT* value = out.Out();
    value->vt = VT_BSTR;
    value->bstrVal = text;
}

LONG Clamped(std::int64_t seconds, std::int64_t low, std::int64_t high) {
    return static_cast<LONG>(std::clamp(seconds, low, high));
}

// A whole number as wide as the layer hands an unsigned 32-bit or a 64-bit
// one: a framework integer where it fits one, else the floating-point value
// that holds it exactly.  Cut to 32 bits it would read as another number.
void WholeNumberAsData(ZTXData& out, std::int64_t number, const char16_t* what) {
    constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;
    if (number >= INT32_MIN && number <= INT32_MAX) {
        out = ZTXData(static_cast<LONG>(number), ZTX::kInteger);
        return;
    }
    if (number < -kExactLimit || number > kExactLimit) {
        RaiseInvalid(what);
    }
    out = ZTXData(static_cast<double>(number));
}

void DateAsData(ZTXData& out, DATE date) {
    SYSTEMTIME fields{};
    if (!VariantTimeToSystemTime(date, &fields) || fields.wYear < 1900) {
        RaiseInvalid(u"VT_DATE");
    }
    std::tm calendar{};
    calendar.tm_year = fields.wYear - 1900;
    calendar.tm_mon = fields.wMonth - 1;
    calendar.tm_mday = fields.wDay;
    calendar.tm_hour = fields.wHour;
    calendar.tm_min = fields.wMinute;
    calendar.tm_sec = fields.wSecond;
    calendar.tm_isdst = 0;
    tzset();
    const std::time_t local = std::mktime(&calendar);
    if (local == static_cast<std::time_t>(-1)) {
        RaiseInvalid(u"VT_DATE");
    }
    const std::int64_t seconds = static_cast<std::int64_t>(local) - timezone;
    // A moment the framework's 32-bit seconds cannot hold is refused like
    // one before 1970, rather than wrapped into some other date.
    if (seconds < 0 || seconds > INT32_MAX) {
        RaiseInvalid(u"VT_DATE");
    }
    out = ZTXData(KCDateTime(static_cast<LONG>(seconds)));
}

void JavaDateAsData(ZTXData& out, IUnknown* unknown) {
    IDispatchPtr date;
    if (unknown != nullptr) {
        const HRESULT hr = unknown->QueryInterface(IID_IDispatch, date.OutVoid());
        if (FAILED(hr) && hr != E_NOINTERFACE) {
            throw ZTXComException(ZTXComError(hr), u"VT_DISPATCH");
        }
    }
    // A date before 1970 may well be a second's worth of -1: the object
    // decides what is null, not the seconds.
    if (!date) {
        out = ZTXData(LONG{0}, ZTX::kNull);
        return;
    }
    out = ZTXData(KCDateTime(Clamped(JavaDateAsTimeT(date.Get()), 0, kLatestSecond)));
}

void TextAsDate(ZTXData& out, BSTR text) {
    if (SysStringLen(text) == 0) {
        out = ZTXData(LONG{0}, ZTX::kNull);
        return;
    }
    try {
        out = ZTXData(KCDateTime(std::u16string_view(text, SysStringLen(text)), kDateFormat,
                                 KCDateTime::localTimeZone));
    } catch (const KCDateException&) {
        out = ZTXData(LONG{0}, ZTX::kNull);
    }
}

void TextAsData(ZTXData& out, BSTR text, ZTXD4::Strip strip) {
    if (text == nullptr) {
        out = ZTXData(u"", ZTX::kBorrow);
        return;
    }
    const std::size_t length = SysStringLen(text);
    std::size_t start = 0;
    std::size_t kept = length;
    if (strip != ZTXD4::kStripNone && ZTXD4::trim(text, length, &start, &kept)) {
        if ((strip & ZTXD4::kStripLeading) == 0) {
            kept += start;
            start = 0;
        }
        if ((strip & ZTXD4::kStripTrailing) == 0) {
            kept = length - start;
        }
    }
    // The value takes a copy: the text stays the VARIANT's, which frees it
    // with the allocator that made it, and the value frees its own copy.
    // Borrowing the VARIANT's text would leave the value pointing at freed
    // memory, or the text freed by the wrong allocator.
    if (kept == 0) {
        out = ZTXData(u"", ZTX::kBorrow);
    } else {
        out = ZTXData(std::u16string_view(text + start, kept));
    }
}

}  // namespace

void ZTXDataAsVariant(com::Variant& out, const ZTXData& value, ZTX::DataType type, bool localTime) {
    const bool scalar = type == ZTX::kInteger || type == ZTX::kDuration ||
                        type == ZTX::kEnumeration || type == ZTX::kFloat ||
                        type == ZTX::kDateTime || type == ZTX::kString;
    if (scalar && value.IsNull()) {
        out.Out()->vt = VT_NULL;
        return;
    }
    switch (type) {
        case ZTX::kInteger:
        case ZTX::kDuration:
        case ZTX::kEnumeration: {
            // A fraction would be cut off without a word.
            if (value.GetType() == ZTX::kFloat &&
                value.AsFloat(0) != std::trunc(value.AsFloat(0))) {
                RefuseValue(value, type);
            }
            out = com::Variant(ReadAs(value, ZTX::kInteger).AsInteger(0));
            return;
        }
        case ZTX::kFloat: {
            const double number = ReadAs(value, ZTX::kFloat).AsFloat(0);
            if (!std::isfinite(number)) {
                RefuseValue(value, type);
            }
            out = com::Variant(number);
            return;
        }
        case ZTX::kDateTime: {
            std::int64_t seconds =
                ReadAs(value, ZTX::kDateTime).AsDateTime(KCDateTime::minimum).Raw();
            if (localTime) {
                tzset();
                seconds -= timezone;
                if (daylight != 0) {
                    seconds += 3600;
                }
            }
            const IDispatchPtr date = TimeTAsJavaDate(Clamped(seconds, INT32_MIN, INT32_MAX));
            out = com::Variant(date.Get());
            return;
        }
        case ZTX::kString: {
            if (value.IsEmpty()) {
                RefuseValue(value, type);
            }
            BSTR text = nullptr;
            if (value.GetType() == ZTX::kDateTime) {
                const ZTXString date =
                    ZTXDateTime2String(value.AsDateTime(KCDateTime::minimum), kDateFormat);
                text = SysAllocStringLen(date.data(), static_cast<UINT>(date.size()));
            } else {
                text = value.AsBSTR();
            }
            if (text == nullptr) {
                throw ZTXComException(com::Error(E_OUTOFMEMORY), u"VT_BSTR");
            }
            SetText(out, text);
            return;
        }
        case ZTX::kObject: {
            const ZTXObject object = value.AsObject();
            const auto* holder = dynamic_cast<const D4JavaObjectHolder*>(object.GetInternalP());
            if (holder != nullptr) {
                out = com::Variant(holder->GetJavaObject());
            }
            return;
        }
        default:
            RaiseInvalid(u"ZTXDataAsVariant");
    }
}

void ZTXVariantAsData(ZTXData& out, const VARIANT& value, ZTX::DataType type, ZTXD4::Strip strip) {
    switch (value.vt) {
        case VT_I2:
            out = ZTXData(LONG{value.iVal}, ZTX::kInteger);
            return;
        case VT_I4:
            out = ZTXData(value.lVal, ZTX::kInteger);
            return;
        case VT_UI4:
            WholeNumberAsData(out, value.ulVal, u"VT_UI4");
            return;
        case VT_I8:
            WholeNumberAsData(out, value.llVal, u"VT_I8");
            return;
        case VT_R4:
            out = ZTXData(static_cast<double>(value.fltVal));
            return;
        case VT_R8:
            out = ZTXData(value.dblVal);
            return;
        case VT_BOOL:
            out = ZTXData(LONG{value.boolVal != 0 ? 1 : 0}, ZTX::kInteger);
            return;
        case VT_DATE:
            DateAsData(out, value.date);
            return;
        case VT_DISPATCH:
            JavaDateAsData(out, value.pdispVal);
            return;
        case VT_BSTR:
            if (type == ZTX::kDateTime) {
                TextAsDate(out, value.bstrVal);
            } else {
                TextAsData(out, value.bstrVal, strip);
            }
            return;
        default:
            RaiseInvalid(u"ZTXVariantAsData");
    }
}

void InitDateConverter() {
    DateConverter& converter = gDateConverter();
    IDispatchPtr object;
    const HRESULT hr = object.CreateInstance(dateConverterClsid, nullptr, CLSCTX_ALL);
    if (FAILED(hr)) {
        const com::Error error = ZTXComError(hr);
        ZTXStatus status = ZTXD4MapComStatus(kUtilValuesSource, __LINE__, error, nullptr);
        status.SetContext(D4Adapter::GetMessage(12068), ZTXData(u"DateConverter", ZTX::kCopy));
        status.SetContext(D4Adapter::GetMessage(12069),
                          ZTXData(CLSIDAsString(dateConverterClsid).c_str(), ZTX::kCopy));
        throw ZTXSetComContext(ZTXComException(error, u"InitDateConverter"), status, nullptr);
    }
    const DISPID javaToC = GetIDsOfNames(object.Get(), "JavaToC", false);
    const DISPID cToJava = GetIDsOfNames(object.Get(), "CToJava", false);
    converter = {std::move(object), javaToC, cToJava};
}

void ExitDateConverter() {
    gDateConverter() = DateConverter();
}

std::int64_t JavaDateAsTimeT(IDispatch* date) {
    if (date == nullptr) {
        return -1;
    }
    if (!gDateConverter().object) {
        InitDateConverter();
    }
    const DateConverter& converter = gDateConverter();
    // A Java date reaches far beyond the 32 bits of a long: the converter
    // gives the seconds of such a date in 64 bits, which the caller clamps.
    const com::Variant seconds =
        DispatchCall(converter.object.Get(), converter.javaToC, variant_tag, date);
    if (seconds.Type() == VT_I8) {
        return seconds.Get().llVal;
    }
    if (seconds.Type() == VT_I4) {
        return seconds.Get().lVal;
    }
    throw ZTXComException(com::Error(DISP_E_TYPEMISMATCH), u"JavaToC");
}

IDispatchPtr TimeTAsJavaDate(LONG seconds) {
    if (!gDateConverter().object) {
        InitDateConverter();
    }
    const DateConverter& converter = gDateConverter();
    return DispatchCall(converter.object.Get(), converter.cToJava, IDispatchPtr_tag, seconds);
}

namespace ZTXD4 {

bool trim(const char16_t* text, std::size_t length, std::size_t* start, std::size_t* trimmed) {
    std::size_t first = 0;
    while (first < length && IsBlank(text[first])) {
        ++first;
    }
    std::size_t end = length;
    while (end > first && IsBlank(text[end - 1])) {
        --end;
    }
    *start = first;
    *trimmed = end - first;
    return *trimmed != length;
}

void skipc(const char** text, std::size_t* remaining) {
    const int size = std::mblen(*text, std::min<std::size_t>(*remaining, MB_CUR_MAX));
    if (size <= 0) {
        // A NUL inside the given length is one character like any other.
        if (size == 0 && *remaining > 0) {
            ++*text;
            --*remaining;
            return;
        }
        throw ZTXComException(com::Error(E_INVALIDARG), u"skipc");
    }
    *text += size;
    *remaining -= static_cast<std::size_t>(size);
}

bool trim(const char* text, std::size_t length, std::size_t* start, std::size_t* trimmed) {
    std::mblen(nullptr, 0);
    const char* at = text;
    std::size_t remaining = length;
    std::size_t first = length;
    std::size_t end = 0;
    while (remaining > 0) {
        const std::size_t offset = static_cast<std::size_t>(at - text);
        const bool blank = std::isspace(static_cast<unsigned char>(*at)) != 0;
        skipc(&at, &remaining);
        if (!blank) {
            first = std::min(first, offset);
            end = static_cast<std::size_t>(at - text);
        }
    }
    *start = first;
    *trimmed = first == length ? 0 : end - first;
    return *trimmed != length;
}

}  // namespace ZTXD4

ZTXString trim(const ZTXString& text) {
    std::size_t start = 0;
    std::size_t length = 0;
    ZTXD4::trim(text.data(), text.size(), &start, &length);
    return text.substr(start, length);
}

ZTXString rtrim(const ZTXString& text) {
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(0, end);
}

ZTXString trimSuffix(const ZTXString& text, const ZTXString& suffix) {
    if (suffix.size() < text.size() && text.ends_with(suffix)) {
        return text.substr(0, text.size() - suffix.size());
    }
    return text;
}

bool cmp_nocase(const ZTXString& a, const ZTXString& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char16_t x, char16_t y) { return std::towupper(x) < std::towupper(y); });
}

bool eq_nocase(const ZTXString& a, const ZTXString& b) {
    return !cmp_nocase(a, b) && !cmp_nocase(b, a);
}
