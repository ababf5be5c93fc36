// The printers of the call log: how each value of the API reads in a log line.
//
// NXLogPrint(out, value) appends `value` to `out`; the value's type chooses
// the printer:
//
//   integers, enumerations  the 32-bit value as a signed decimal number
//   API string              (NULL) for null; a braced GUID as "{GUID}";
//                           else the text in double quotes, inner quotes
//                           doubled, backslashes doubled and control
//                           characters escaped (\n, \r, \t, else \u and
//                           four hex digits), so that its call stays one
//                           line whatever the text holds
//   handle                  its log id, 0 for null; meta handles print ?
//   pointer to a value      NULL for null, else the value pointed to
//   records                 "{", their members, "}" (NXLogPrinters.cpp)
//   NXArray                 "[", the elements joined by ", ", "]"
#ifndef NXAPI_NXLOGPRINTERS_H_
#define NXAPI_NXLOGPRINTERS_H_

#include <type_traits>

#include "KCString.h"
#include "KCStringStream.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"

// The kind under which a handle type is numbered.  Meta handles have none.
template <typename Handle>
struct NXHandleKindOf;
#define NX_HANDLE_KIND(Handle, kind)                              \
    template <>                                                   \
    struct NXHandleKindOf<Handle> {                               \
        static constexpr NXHandleKind value = NXHandleKind::kind; \
    }
NX_HANDLE_KIND(NXSERVER_HDLS, Server);
NX_HANDLE_KIND(NXSERVICE_HDLS, Service);
NX_HANDLE_KIND(NXSESSION_HDLS, Session);
NX_HANDLE_KIND(NXTRNHDL_HDLS, Transaction);
NX_HANDLE_KIND(NXCURHDL_HDLS, Cursor);
NX_HANDLE_KIND(NXOBJHDL_HDLS, Object);
NX_HANDLE_KIND(NXSORTHDL_HDLS, Sort);
NX_HANDLE_KIND(NXCONDITION_HDLS, Condition);
NX_HANDLE_KIND(NXBATCH_HDLS, Batch);
NX_HANDLE_KIND(NXSIGNAL_HDLS, Signal);
NX_HANDLE_KIND(NXDELTA_HDLS, Delta);
NX_HANDLE_KIND(NXSQLSTMTHDL_HDLS, SqlStatement);
#undef NX_HANDLE_KIND

template <typename T>
concept NXNumberedHandle = requires {
    NXHandleKindOf<std::remove_cv_t<T>>::value;
};

// The log id of a handle: a small number given at first sight, never reused,
// one counter for all kinds.  0 for null.
int NXLogHandleId(NXHandleKind kind, const void* handle);

// Forgets the id of a released handle; the same value seen again gets a new
// id.
void NXLogForgetHandle(NXHandleKind kind, const void* handle);

// A text written as it stands.
struct NXLogText {
    std::u16string_view text;
};

void NXLogPrint(KCStringStream& out, NXLogText text);

// A text quoted and escaped as an API string is, and nothing else: unlike an
// API string, a braced GUID shows in full.
struct NXLogQuoted {
    std::u16string_view text;
};

void NXLogPrint(KCStringStream& out, NXLogQuoted text);

template <typename T>
requires(std::is_integral_v<T> || std::is_enum_v<T>) void NXLogPrint(KCStringStream& out, T value) {
    out << static_cast<INT>(value);
}

// By name; a value outside the table as its number.
void NXLogPrint(KCStringStream& out, NXConditionOperators op);
void NXLogPrint(KCStringStream& out, NXCompareAgainst against);

// An API string, read in the form API strings currently take.
void NXLogPrint(KCStringStream& out, const NXChar* text);
// A text of the library, quoted as an API string is.
void NXLogPrint(KCStringStream& out, const KCString& text);

template <NXNumberedHandle Handle>
void NXLogPrint(KCStringStream& out, Handle* handle) {
    out << NXLogHandleId(NXHandleKindOf<std::remove_cv_t<Handle>>::value, handle);
}

void NXLogPrint(KCStringStream& out, NXMETA_HDLS* meta);

void NXLogPrint(KCStringStream& out, const RecordField& field);
void NXLogPrint(KCStringStream& out, const RecordFieldEx& field);
void NXLogPrint(KCStringStream& out, const RecordInfo& record);
void NXLogPrint(KCStringStream& out, const FieldInfo& info);
void NXLogPrint(KCStringStream& out, const ErrorInfo& error);
void NXLogPrint(KCStringStream& out, const SvcArgInfo& info);
void NXLogPrint(KCStringStream& out, const SvcArgVal& value);
void NXLogPrint(KCStringStream& out, const NXEvent& event);
void NXLogPrint(KCStringStream& out, const NXSessionInfo& info);
void NXLogPrint(KCStringStream& out, const NXPlugInInfo& info);
void NXLogPrint(KCStringStream& out, const DeltaInfo& info);
void NXLogPrint(KCStringStream& out, const DeltaAddedOper& oper);
void NXLogPrint(KCStringStream& out, const DeltaAddedClass& added);
void NXLogPrint(KCStringStream& out, const DeltaLObjInfo& info);
void NXLogPrint(KCStringStream& out, const DeltaOperInfo& info);
void NXLogPrint(KCStringStream& out, const DeltaFieldInfo& info);

// A value of a given type: "{", the type, ", ", the value, "}".
void NXLogPrintValue(KCStringStream& out, NXFieldType type, const FieldValue& value);

// A pointer to any other value: NULL, or what it points to.
template <typename T>
requires(!NXNumberedHandle<T> && !std::is_same_v<std::remove_cv_t<T>, NXChar> &&
         !std::is_same_v<std::remove_cv_t<T>, NXMETA_HDLS>) void NXLogPrint(KCStringStream& out,
                                                                            const T* value) {
    if (value == nullptr) {
        out << u"NULL";
    } else {
        NXLogPrint(out, *value);
    }
}

// "[", the elements joined by ", ", "]".  An array without data prints as
// empty whatever its count: a middleware may leave a count as it found it.
template <typename T>
void NXLogPrint(KCStringStream& out, const NXArray<T>& array) {
    out << u'[';
    for (ULONG i = 0; array.data != nullptr && i < array.count; ++i) {
        if (i > 0) {
            out << u", ";
        }
        NXLogPrint(out, array.data[i]);
    }
    out << u']';
}

#endif  // NXAPI_NXLOGPRINTERS_H_
