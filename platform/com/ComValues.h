// Automation values: the task allocator, BSTR, VARIANT, one-dimensional
// SAFEARRAY and the automation date.
#ifndef PLATFORM_COM_COMVALUES_H_
#define PLATFORM_COM_COMVALUES_H_

#include "ComTypes.h"

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

// ---- The task allocator: blocks that cross a COM boundary.

COM_API void* CoTaskMemAlloc(SIZE_T size);
COM_API void* CoTaskMemRealloc(void* block, SIZE_T size);
COM_API void CoTaskMemFree(void* block);

// ---- BSTR.  A null BSTR reads as the empty text everywhere.

COM_API BSTR SysAllocString(LPCOLESTR text);
// `units` units of `text` (which may hold 0 units); with a null `text` the
// units are zeroed.  Null when the length cannot be represented.
COM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT units);
COM_API void SysFreeString(BSTR text);
COM_API UINT SysStringLen(BSTR text);
COM_API UINT SysStringByteLen(BSTR text);
// Replaces *target by a new copy of `text`; FALSE (and *target unchanged)
// when no block could be had.
COM_API BOOL SysReAllocString(BSTR* target, LPCOLESTR text);

// ---- VARIANT.

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    VT_INT_PTR = 37,
    VT_UINT_PTR = 38,
    VT_FILETIME = 64,
    VT_BLOB = 65,
    VT_STREAM = 66,
    VT_STORAGE = 67,
    VT_STREAMED_OBJECT = 68,
    VT_STORED_OBJECT = 69,
    VT_BLOB_OBJECT = 70,
    VT_CF = 71,
    VT_CLSID = 72,
    VT_BSTR_BLOB = 0x0FFF,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        void* byref;
        VARIANT* pvarVal;
        // Room for the 16 bytes of a record (its data and its description).
        void* recordWords[2];
    };
};
using VARIANTARG = VARIANT;

COM_API void VariantInit(VARIANT* value);
// Frees what the value owns (text, reference, array) and leaves it empty;
// DISP_E_BADVARTYPE, value untouched, for a kind that is no VARIANT kind.
COM_API HRESULT VariantClear(VARIANT* value);
// Clears `target`, then makes it an independent copy of `source` (a new
// text, one more reference, a copied array); a by-reference value copies
// the reference.  On failure `target` is left empty.
COM_API HRESULT VariantCopy(VARIANT* target, const VARIANT* source);

// ---- One-dimensional SAFEARRAY.

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// Arrays of these element kinds can be made: VT_I1, VT_UI1, VT_I2, VT_UI2,
// VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8, VT_UI8, VT_R4, VT_R8, VT_CY,
// VT_DATE, VT_ERROR, VT_BOOL, VT_BSTR, VT_VARIANT, VT_DISPATCH, VT_UNKNOWN.
// Only one dimension is modelled: null for any other count.
COM_API SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds);
COM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG elements);
// Frees the elements and the array; DISP_E_ARRAYISLOCKED while locked.
COM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
COM_API UINT SafeArrayGetDim(SAFEARRAY* array);
COM_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
COM_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type);
// Dimensions count from 1; DISP_E_BADINDEX for any other than 1.
COM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
COM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
// Copies the element at *index out (a new text, one more reference, a copied
// VARIANT); DISP_E_BADINDEX outside the bounds.
COM_API HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* element);
// Copies *element in (for texts and interfaces `element` is the BSTR or the
// pointer itself), freeing what the slot held.
COM_API HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* element);
COM_API HRESULT SafeArrayLock(SAFEARRAY* array);
COM_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
COM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
COM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
COM_API HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);

// ---- Dates: days since 30 December 1899, the time of day as a fraction.

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Calendar fields of a date, rounded to the second; FALSE outside the years
// 100 to 9999 and for a value that is no number.  Before the epoch the whole
// part counts days back and the fraction is still the time of that day.
COM_API INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* fields);
// The reverse; FALSE for fields outside their ranges.
COM_API INT SystemTimeToVariantTime(const SYSTEMTIME* fields, DATE* date);

#endif  // PLATFORM_COM_COMVALUES_H_
