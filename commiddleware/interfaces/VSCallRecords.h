// The records that only travel into the server: what a cursor is opened
// with, the rows of a batch creation, a service's start arguments, the
// login's notification set-up and the session's time zone.  The client builds
// them (in a result pool or on its own) and the server only reads them; the
// records that the server returns are in records/VSRecords.h.
#ifndef COMMIDDLEWARE_INTERFACES_VSCALLRECORDS_H_
#define COMMIDDLEWARE_INTERFACES_VSCALLRECORDS_H_

#include "records/VSRecords.h"

struct VS_SortField {
    OLECHAR* name;
    LONG descending;  // 1 when descending, else 0
};

// A cursor over a class.  Order kind 1 sorts by `sortFields`, order kind 0
// by the index `indexName`.
struct VS_CursorSpec {
    VS_StringVector fieldNames;
    OLECHAR* filter;  // the condition's native text; null for none
    VS_StringVector distinctFields;
    LONG orderKind;
    ULONG sortFieldCount;
    VS_SortField* sortFields;
    OLECHAR* indexName;
    LONG indexDescending;
};

// A cursor over the objects linked to a parent through an index.
struct VS_ChildCursorSpec {
    VS_StringVector fieldNames;
    OLECHAR* filter;
    VS_StringVector distinctFields;
    OLECHAR* tableName;  // null when not given
    ULONG sortFieldCount;
    VS_SortField* sortFields;
};

// One value list per new object, in row order.
using VS_RowValuesVector = VS_Vector<VS_FieldValueVector>;

// One argument of a service start: a scalar or an array of values.
struct VS_SvcArgValue {
    BYTE isArray;
    union {
        _VS_FieldValue scalar;
        VS_FieldValueArray array;
    } value;
};
using VS_SvcArgValueVector = VS_Vector<VS_SvcArgValue>;

struct IKvsNotification;

// The key with which a login's password travels, over its logon form.
inline constexpr char16_t kVSLoginKey[] = u"7q#Lm!Xv$2Rk";

struct VS_NotificationSetup {
    IKvsNotification* sink;  // null in pull mode
    BYTE flag;
    LONG word;
    LONG* scratch;
    // Put back by the server into every session notification.
    LONG clientSession;
};

// Biases are minute counts, negated; the dates are 0 for a zone without
// daylight saving.
struct VS_TimeZoneInfo {
    OLECHAR* name;
    LONG bias;
    LONG daylightBias;
    LONG standardBias;
    SHORT daylightMonth;
    SHORT daylightDay;
    SHORT daylightDayOfWeek;  // day of week plus one
    SHORT daylightHour;
    SHORT daylightMinute;
    SHORT standardMonth;
    SHORT standardDay;
    SHORT standardDayOfWeek;
    SHORT standardHour;
    SHORT standardMinute;
};

#endif  // COMMIDDLEWARE_INTERFACES_VSCALLRECORDS_H_
