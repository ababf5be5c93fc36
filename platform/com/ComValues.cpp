/*
 * Implements automation values: task memory, counted texts, variants, one-dimensional arrays and
 * calendar dates. Texts and arrays keep data in front of the pointer the caller holds, so a
 * non-null pointer passed in must come from the matching allocator. Arrays and variants call each
 * other: clearing or copying a variant handles its array, whose slots go through ClearSlot and
 * CopyInto and from there back to variants, so nested values are handled recursively. Failures are
 * reported by return value and do not touch the thread's last error. Dates are converted through
 * day counts from 1 January 1970.
 */
#include "ComValues.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "ComObjects.h"

namespace {

// Each thread has its own copy, which starts at ERROR_SUCCESS and keeps its value until that
// thread calls SetLastError again.
thread_local DWORD tLastError = ERROR_SUCCESS;

}  // namespace

void SetLastError(DWORD error) {
    tLastError = error;
}
DWORD GetLastError() {
    return tLastError;
}

void* CoTaskMemAlloc(SIZE_T size) {
    // malloc(0) may return null, so asking for at least one byte keeps null meaning out of memory.
    return std::malloc(size == 0 ? 1 : size);
}
void* CoTaskMemRealloc(void* block, SIZE_T size) {
    // Size 0 shrinks to one byte, because realloc to 0 may free the block. On null the old block
    // is still allocated and still belongs to the caller; a null block makes this a plain
    // allocation.
    return std::realloc(block, size == 0 ? 1 : size);
}
void CoTaskMemFree(void* block) {
    std::free(block);
}

// ---- BSTR

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(BSTR text) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

// Counts up to the first 0 unit, so the text must be non-null and terminated.
std::size_t UnitsOf(LPCOLESTR text) {
    std::size_t units = 0;
    while (text[units] != 0) {
        ++units;
    }
    return units;
}

}  // namespace

// Lays out one block as prefix, text and terminator. Two units take 4 + 4 + 2 = 10 bytes: the
// prefix holds 4 and the result points at offset 4. Since the length is stored, 0 units inside the
// text survive.
BSTR SysAllocStringLen(const OLECHAR* text, UINT units) {
    // The byte length must fit the 32-bit prefix.
    if (units > (std::numeric_limits<std::uint32_t>::max() - kPrefix - 2) / 2) {
        return nullptr;
    }
    std::size_t bytes = std::size_t{units} * 2;
    void* block = std::malloc(kPrefix + bytes + 2);
    if (block == nullptr) {
        return nullptr;
    }
    auto* prefix = static_cast<std::uint32_t*>(block);
    *prefix = static_cast<std::uint32_t>(bytes);
    BSTR result = reinterpret_cast<BSTR>(static_cast<char*>(block) + kPrefix);
    if (text != nullptr) {
        std::memcpy(result, text, bytes);
    } else {
        std::memset(result, 0, bytes);
    }
    result[units] = 0;
    return result;
}

BSTR SysAllocString(LPCOLESTR text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t units = UnitsOf(text);
    // Checked before the cast, which would otherwise cut the length down without notice.
    if (units > std::numeric_limits<UINT>::max()) {
        return nullptr;
    }
    return SysAllocStringLen(text, static_cast<UINT>(units));
}

void SysFreeString(BSTR text) {
    if (text != nullptr) {
        // The block begins at the prefix, not at the text, so that is the address free must get.
        std::free(PrefixOf(text));
    }
}

UINT SysStringByteLen(BSTR text) {
    return text == nullptr ? 0 : *PrefixOf(text);
}
UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / 2;
}

BOOL SysReAllocString(BSTR* target, LPCOLESTR text) {
    if (target == nullptr) {
        return FALSE;
    }
    // The copy is made before the old text is freed, so `text` may point into *target and a failed
    // allocation leaves *target as it was. A null `text` is no failure: it sets *target to null.
    BSTR copy = SysAllocString(text);
    if (copy == nullptr && text != nullptr) {
        return FALSE;
    }
    SysFreeString(*target);
    *target = copy;
    return TRUE;
}

// ---- SAFEARRAY

namespace {

// The element kind lives beside the array, where callers do not see it.
struct ArrayBlock {
    VARTYPE type;
    SAFEARRAY array;
};

// Steps back from the public part to the block around it. This holds only for arrays made by
// SafeArrayCreateVector; a SAFEARRAY built by hand has no kind in front of it.
ArrayBlock* BlockOf(SAFEARRAY* array) {
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(array) -
                                         offsetof(ArrayBlock, array));
}

// Size 0 means that the kind cannot be an array element. SafeArrayCreateVector and IsVariantKind
// both rely on that, so a kind added here also becomes valid in array variants, and ClearSlot and
// CopyInto must know how to free and copy it.
ULONG ElementSize(VARTYPE type) {
    switch (type) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return sizeof(void*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

void* SlotAt(SAFEARRAY* array, std::size_t position) {
    return static_cast<char*>(array->pvData) + position * array->cbElements;
}

// Frees what one slot owns and zeroes it.
void ClearSlot(VARTYPE type, void* slot) {
    switch (type) {
        case VT_BSTR:
            SysFreeString(*static_cast<BSTR*>(slot));
            *static_cast<BSTR*>(slot) = nullptr;
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (auto* object = *static_cast<IUnknown**>(slot)) {
                object->Release();
            }
            *static_cast<IUnknown**>(slot) = nullptr;
            break;
        case VT_VARIANT:
            VariantClear(static_cast<VARIANT*>(slot));
            break;
        default:
            break;
    }
}

// Copies one element into an empty (zeroed) slot.
HRESULT CopyInto(VARTYPE type, void* slot, const void* element, ULONG size) {
    switch (type) {
        case VT_BSTR: {
            BSTR source = *static_cast<const BSTR*>(element);
            BSTR copy = nullptr;
            if (source != nullptr) {
                // Copies by stored length, not up to the first 0 unit, so texts with embedded 0
                // units stay whole.
                copy = SysAllocStringLen(source, SysStringLen(source));
                if (copy == nullptr) {
                    return E_OUTOFMEMORY;
                }
            }
            *static_cast<BSTR*>(slot) = copy;
            return S_OK;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            IUnknown* object = *static_cast<IUnknown* const*>(element);
            if (object != nullptr) {
                object->AddRef();
            }
            *static_cast<IUnknown**>(slot) = object;
            return S_OK;
        }
        case VT_VARIANT:
            VariantInit(static_cast<VARIANT*>(slot));
            return VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(element));
        default:
            std::memcpy(slot, element, size);
            return S_OK;
    }
}

// The position of *index in the array, or -1 outside its bounds.
std::int64_t PositionOf(SAFEARRAY* array, const LONG* index) {
    // The subtraction is done in 64 bits so that extreme indexes and bounds cannot overflow. With
    // lower bound 1 and 3 elements, indexes 1 to 3 give positions 0 to 2, and index 4 gives 3,
    // which is out of range.
    std::int64_t position = std::int64_t{*index} - array->rgsabound[0].lLbound;
    if (position < 0 || position >= std::int64_t{array->rgsabound[0].cElements}) {
        return -1;
    }
    return position;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds) {
    if (dimensions != 1 || bounds == nullptr) {
        return nullptr;
    }
    return SafeArrayCreateVector(type, bounds[0].lLbound, bounds[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG elements) {
    ULONG size = ElementSize(type);
    if (size == 0) {
        return nullptr;
    }
    // The upper bound must stay a LONG.
    if (elements > 0 &&
        std::int64_t{lowerBound} + elements - 1 > std::numeric_limits<LONG>::max()) {
        return nullptr;
    }
    auto* block = new (std::nothrow) ArrayBlock{};
    if (block == nullptr) {
        return nullptr;
    }
    block->type = type;
    SAFEARRAY& array = block->array;
    array.cDims = 1;
    array.cbElements = size;
    array.rgsabound[0] = {elements, lowerBound};
    // Zeroed memory makes each slot a valid empty element: a null text, a null interface or a
    // VT_EMPTY variant. Clearing a slot that was never written depends on this. An empty array
    // still gets a block, so that null means out of memory.
    array.pvData = std::calloc(elements == 0 ? 1 : elements, size);
    if (array.pvData == nullptr) {
        delete block;
        return nullptr;
    }
    return &array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) {
        return S_OK;
    }
    // Tested before any slot is touched, so a locked array is refused whole.
    if (array->cLocks > 0) {
        return DISP_E_ARRAYISLOCKED;
    }
    ArrayBlock* block = BlockOf(array);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
        ClearSlot(block->type, SlotAt(array, i));
    }
    std::free(array->pvData);
    delete block;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) {
    return array == nullptr ? 0 : array->cDims;
}
UINT SafeArrayGetElemsize(SAFEARRAY* array) {
    return array == nullptr ? 0 : array->cbElements;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type) {
    if (array == nullptr || type == nullptr) {
        return E_INVALIDARG;
    }
    *type = BlockOf(array)->type;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (array == nullptr || bound == nullptr) {
        return E_INVALIDARG;
    }
    if (dimension != 1) {
        return DISP_E_BADINDEX;
    }
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (array == nullptr || bound == nullptr) {
        return E_INVALIDARG;
    }
    if (dimension != 1) {
        return DISP_E_BADINDEX;
    }
    // An empty array's upper bound is one below its lower bound.
    *bound = static_cast<LONG>(std::int64_t{array->rgsabound[0].lLbound} +
                               array->rgsabound[0].cElements - 1);
    return S_OK;
}

// The old content of *element is overwritten, not freed, so it should own nothing. Afterwards the
// caller owns the copy and must free or release it.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* element) {
    if (array == nullptr || index == nullptr || element == nullptr) {
        return E_INVALIDARG;
    }
    std::int64_t position = PositionOf(array, index);
    if (position < 0) {
        return DISP_E_BADINDEX;
    }
    VARTYPE type = BlockOf(array)->type;
    if (type == VT_VARIANT) {
        VariantInit(static_cast<VARIANT*>(element));
    }
    return CopyInto(type, element, SlotAt(array, position), array->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* element) {
    if (array == nullptr || index == nullptr) {
        return E_INVALIDARG;
    }
    std::int64_t position = PositionOf(array, index);
    if (position < 0) {
        return DISP_E_BADINDEX;
    }
    VARTYPE type = BlockOf(array)->type;
    // Texts and interfaces are given as the value itself, everything else
    // through a pointer to it.
    const void* source = element;
    if (type == VT_BSTR || type == VT_DISPATCH || type == VT_UNKNOWN) {
        // CopyInto expects a pointer to the element, and here `element` is the text or interface
        // itself, so its own address is passed. A null value is allowed and stores null.
        source = &element;
    } else if (element == nullptr) {
        return E_INVALIDARG;
    }
    void* slot = SlotAt(array, position);
    ClearSlot(type, slot);
    return CopyInto(type, slot, source, array->cbElements);
}

// Locks are counted: SafeArrayDestroy refuses the array until each lock has been matched by an
// unlock.
HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (array == nullptr) {
        return E_INVALIDARG;
    }
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (array == nullptr) {
        return E_INVALIDARG;
    }
    if (array->cLocks == 0) {
        return E_UNEXPECTED;
    }
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) {
        return E_INVALIDARG;
    }
    SafeArrayLock(array);
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    return SafeArrayUnlock(array);
}

// The copy keeps the element kind and lower bound but starts unlocked, whatever the source's lock
// count.
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
    if (source == nullptr || copy == nullptr) {
        return E_INVALIDARG;
    }
    *copy = nullptr;
    VARTYPE type = BlockOf(source)->type;
    SAFEARRAY* result =
        SafeArrayCreateVector(type, source->rgsabound[0].lLbound, source->rgsabound[0].cElements);
    if (result == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (ULONG i = 0; i < source->rgsabound[0].cElements; ++i) {
        HRESULT hr = CopyInto(type, SlotAt(result, i), SlotAt(source, i), source->cbElements);
        if (FAILED(hr)) {
            // Slots not reached yet are still zeroed, so the half-filled array can be destroyed
            // like a full one.
            SafeArrayDestroy(result);
            return hr;
        }
    }
    *copy = result;
    return S_OK;
}

// ---- VARIANT

namespace {

// Kinds a VARIANT may hold by value.
bool IsValueKind(VARTYPE type) {
    switch (type) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_DECIMAL:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Any kind that VariantClear accepts: a value kind, a by-reference to a
// value kind or to a VARIANT, or an array of array element kinds.
bool IsVariantKind(VARTYPE type) {
    VARTYPE base = type & VT_TYPEMASK;
    VARTYPE flags = type & ~VT_TYPEMASK;
    if (flags == 0) {
        return IsValueKind(type);
    }
    if (flags == VT_BYREF) {
        return base == VT_VARIANT || (IsValueKind(base) && base != VT_EMPTY && base != VT_NULL);
    }
    if (flags == VT_ARRAY || flags == (VT_ARRAY | VT_BYREF)) {
        return ElementSize(base) != 0;
    }
    return false;
}

}  // namespace

// Frees nothing, so it is meant for raw storage; on a value that owns something it would leak. The
// data part is left as it is.
void VariantInit(VARIANT* value) {
    if (value != nullptr) {
        value->vt = VT_EMPTY;
        value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    }
}

HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr) {
        return E_INVALIDARG;
    }
    if (!IsVariantKind(value->vt)) {
        return DISP_E_BADVARTYPE;
    }
    HRESULT hr = S_OK;
    // By-reference kinds own nothing: they skip this branch, and the exact comparisons below do
    // not match them either.
    if ((value->vt & VT_ARRAY) != 0 && (value->vt & VT_BYREF) == 0) {
        hr = SafeArrayDestroy(value->parray);
    } else if (value->vt == VT_BSTR) {
        SysFreeString(value->bstrVal);
    } else if ((value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN) && value->punkVal != nullptr) {
        value->punkVal->Release();
    }
    // Only a locked array fails here, and then the value keeps its kind and pointer so it can be
    // cleared again after the unlock.
    if (SUCCEEDED(hr)) {
        value->vt = VT_EMPTY;
        value->llVal = 0;
    }
    return hr;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (target == nullptr || source == nullptr) {
        return E_INVALIDARG;
    }
    if (!IsVariantKind(source->vt)) {
        return DISP_E_BADVARTYPE;
    }
    // Must come before the clear, which would free the very data to be copied.
    if (target == source) {
        return S_OK;
    }
    HRESULT hr = VariantClear(target);
    if (FAILED(hr)) {
        return hr;
    }
    // The bitwise copy is complete for plain and by-reference values. Owning kinds get their own
    // text, array or reference below, and `target` is written only once that has succeeded.
    VARIANT copy = *source;
    if ((source->vt & VT_ARRAY) != 0 && (source->vt & VT_BYREF) == 0) {
        copy.parray = nullptr;
        if (source->parray != nullptr) {
            hr = SafeArrayCopy(source->parray, &copy.parray);
        }
    } else if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (copy.bstrVal == nullptr) {
            hr = E_OUTOFMEMORY;
        }
    } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) &&
               source->punkVal != nullptr) {
        source->punkVal->AddRef();
    }
    if (FAILED(hr)) {
        return hr;
    }
    *target = copy;
    return S_OK;
}

// ---- Dates

namespace {

constexpr double kMinimumDate = -657434.0;         // 1 January 100
constexpr double kMaximumDate = 2958466.0;         // 1 January 10000, excluded
constexpr std::int64_t kEpochOffsetDays = -25569;  // 30 December 1899 from 1 January 1970

// Days since 1 January 1970 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    // Division truncates toward zero; the adjustment rounds negative counts down, so dayOfEra
    // stays within 0 to 146096.
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

// The inverse of CivilFromDays, with January and February counted to the year before. 1 January
// 1970 becomes year 1969, day 306, and the result is 0.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, since it indexes the table.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* fields) {
    // The lower limit is a whole day further down because the fraction runs forward: -657434.75 is
    // still 18:00 on 1 January 100. Rejecting infinities, NaN and huge values here also keeps the
    // integer cast below defined.
    if (fields == nullptr || !std::isfinite(date) || date <= kMinimumDate - 1.0 ||
        date >= kMaximumDate) {
        return FALSE;
    }
    double whole = std::trunc(date);
    std::int64_t day = static_cast<std::int64_t>(whole);
    // The absolute value reads the fraction as time of day on either side of the epoch: -1.25 is
    // day -1 and 21600 seconds, 06:00 on 29 December 1899.
    std::int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
    if (seconds >= 86400) {
        // Rounded up to the next midnight.
        seconds -= 86400;
        day += 1;
    }
    std::int64_t unixDays = day + kEpochOffsetDays;
    std::int64_t year = 0;
    unsigned month = 0, dayOfMonth = 0;
    CivilFromDays(unixDays, &year, &month, &dayOfMonth);
    // Still needed after the range check, since rounding up the last half second of year 9999
    // reaches year 10000.
    if (year < 100 || year > 9999) {
        return FALSE;
    }
    fields->wYear = static_cast<WORD>(year);
    fields->wMonth = static_cast<WORD>(month);
    fields->wDay = static_cast<WORD>(dayOfMonth);
    // 1 January 1970 was a Thursday (4).
    fields->wDayOfWeek = static_cast<WORD>(((unixDays % 7) + 11) % 7);
    fields->wHour = static_cast<WORD>(seconds / 3600);
    fields->wMinute = static_cast<WORD>(seconds / 60 % 60);
    fields->wSecond = static_cast<WORD>(seconds % 60);
    fields->wMilliseconds = 0;
    return TRUE;
}

INT SystemTimeToVariantTime(const SYSTEMTIME* fields, DATE* date) {
    // The month is tested before DaysInMonth uses it as an index. The day of the week is ignored.
    if (fields == nullptr || date == nullptr || fields->wYear < 100 || fields->wYear > 9999 ||
        fields->wMonth < 1 || fields->wMonth > 12 || fields->wDay < 1 ||
        fields->wDay > DaysInMonth(fields->wYear, fields->wMonth) || fields->wHour > 23 ||
        fields->wMinute > 59 || fields->wSecond > 59 || fields->wMilliseconds > 999) {
        return FALSE;
    }
    std::int64_t day =
        DaysFromCivil(fields->wYear, fields->wMonth, fields->wDay) - kEpochOffsetDays;
    // Milliseconds are kept in the fraction, although VariantTimeToSystemTime rounds them to whole
    // seconds on the way back.
    double fraction = (fields->wHour * 3600.0 + fields->wMinute * 60.0 + fields->wSecond +
                       fields->wMilliseconds / 1000.0) /
                      86400.0;
    // Before the epoch the fraction still runs forward within the day.
    *date = day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
    return TRUE;
}
