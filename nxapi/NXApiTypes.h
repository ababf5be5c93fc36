// Types of the NX client API: handles, records, the value union,
// enumerations, return codes and callbacks.
//
// Widths are those of the original 32-bit build: every `long` of the API is a
// LONG (32 bits).  Words that carry a caller's data and may hold an address
// (user data, callback user data, an event's reserved word) are UserWord,
// pointer-sized, so nothing is truncated on 64-bit systems.
//
// Records are plain data laid out in the declared order with the natural
// alignment of their members.
#ifndef NXAPI_NXAPITYPES_H_
#define NXAPI_NXAPITYPES_H_

#include <cstddef>
#include <cstdint>

#include "WinTypes.h"

// One unit of an API string.  While wide strings are on (NXUseWideStrings) a
// string is NUL-terminated UTF-16; while they are off the same pointer carries
// NUL-terminated bytes: UTF-8 in, the system code page (UTF-8 here) out.
using NXChar = char16_t;

// Handles.  Each kind is a distinct opaque type that callers only hold by
// pointer; the pointer value is the handle and null means no handle.  What a
// value holds is the middleware's business (on the SQL road, handle numbers).
struct NXSERVER_HDLS;
struct NXMETA_HDLS;
struct NXSESSION_HDLS;
struct NXTRNHDL_HDLS;
struct NXCURHDL_HDLS;
struct NXOBJHDL_HDLS;
struct NXBATCH_HDLS;
struct NXCONDITION_HDLS;
struct NXSORTHDL_HDLS;
struct NXSERVICE_HDLS;
struct NXSIGNAL_HDLS;
struct NXDELTA_HDLS;
struct NXSQLSTMTHDL_HDLS;

// Type of a value.  17 (any) asks a middleware for the value in the type it
// has; values that come back never carry it.
enum NXFieldType : INT {
    NXFT_NONE = 0,
    NXFT_RECORD_ID = 1,
    NXFT_BOOL = 2,
    NXFT_INT = 3,
    NXFT_DURATION = 4,
    NXFT_DOUBLE = 5,
    NXFT_DATETIME = 6,
    NXFT_UNSIGNED = 7,
    NXFT_ULONG = 8,
    NXFT_STRING = 9,
    NXFT_ENUM = 10,
    NXFT_OBJECT_REF = 11,
    NXFT_CONDITION = 12,
    NXFT_NULL = 13,
    NXFT_LINK = 14,
    NXFT_MONEY = 15,
    NXFT_BLOB = 16,
    NXFT_ANY = 17,
    NXFT_DATETIME_EX = 18,
    NXFT_DURATION_EX = 19,
    NXFT_DATE = 20,
    NXFT_TIME = 21,
    NXFT_INT64 = 22,
    NXFT_UINT64 = 23,
};

// A value; the NXFieldType beside it says which member is meant.  The core
// library's 32-bit duration, date-time, date and time-of-day values and its
// 64-bit date-time and duration are kept as their raw words.
union FieldValue {
    ULONG recordId;               // 1 record id, 11 object reference
    BOOL boolValue;               // 2 bool, 0 or 1
    INT intValue;                 // 3 int, 10 enumeration code
    LONG duration;                // 4
    ULONG dateTime;               // 6
    ULONG unsignedValue;          // 7 unsigned, 8 unsigned long
    ULONG date;                   // 20
    ULONG time;                   // 21
    double doubleValue;           // 5 double, 15 money
    const NXChar* text;           // 9
    NXCONDITION_HDLS* condition;  // 12
    const void* blob;             // 16; the byte count is the enclosing record's length
    ULONGLONG dateTimeEx;         // 18
    LONGLONG durationEx;          // 19
    LONGLONG int64Value;          // 22
    ULONGLONG uint64Value;        // 23
};
static_assert(sizeof(FieldValue) == 8 && alignof(FieldValue) == 8);

// One typed value.
struct RecordField {
    NXFieldType type;  // 13 (null) when the value is null
    FieldValue value;
    ULONG length;  // byte length of a blob (type 16), else 0
};

// A named value: a bound parameter or a named field value.
struct RecordFieldEx {
    const NXChar* name;
    NXFieldType type;
    FieldValue value;
    ULONG length;
};

// One row: its record id and its values in field order.
struct RecordInfo {
    LONG recordId;
    ULONG fieldCount;
    const RecordField* fields;
};

enum NXAccess : INT {};
enum NXVisibility : INT {};

// The description of a field of a class or of a column of a cursor.
struct FieldInfo {
    const NXChar* name;
    NXFieldType type;
    INT required;
    NXAccess rootAccess;
    NXAccess versionAccess;
    INT nnLink;
    const NXChar* refTable;
    const NXChar* refField;  // the enumeration type's name for type 10
    INT valueListId;         // -1 for every type but 10
    NXVisibility visibility;
    const NXChar* linkName;
    INT length;
    INT computed;
    INT flags;  // FieldInfoFlags
};

enum FieldInfoFlags : INT {
    NXFI_REQUIRED = 1,
    NXFI_COMPUTED = 2,
    NXFI_PRIVATE = 4,
    NXFI_BUILT_IN = 8,
};

// One error or warning of a transaction.
struct ErrorInfo {
    INT number;
    INT code;
    SHORT severity;  // 0 warning, 1 error, 2 fatal
    // The unique code; the SQL middleware keeps the message text in the same
    // block, after the unique code's terminating NUL.
    const NXChar* uniqueCode;
    INT id;  // the object concerned, -1 when none
};

// One argument of a service or signal.
struct SvcArgInfo {
    const NXChar* name;
    INT mandatory;
    NXFieldType type;
    INT isArray;
};

// One argument value of a service or signal, or a service's return value.
struct SvcArgVal {
    INT isArray;  // 0: `scalar` holds the value; else the array below
    RecordField scalar;
    NXFieldType arrayType;
    const FieldValue* arrayValues;
    INT arrayCount;
};

enum NXEventType : INT {
    NXEV_COM_CALL_FAILED = 0,
    NXEV_ERROR = 1,
    NXEV_NOTIFICATION = 3,
    NXEV_SERVER_EXCEPTION = 4,
    NXEV_NOTIFICATION_110 = 5,
    NXEV_NOTIFICATION_111 = 6,
    NXEV_SERVER_MESSAGE = 7,
};

// What the event callback receives; it and all it points to belong to the
// library and are valid only during the call.
struct NXEvent {
    NXEventType type;
    INT nativeNumber;
    INT ownerId;
    INT argCount;
    const RecordField* args;
    // Type 7: the address of an int, 0 at the call, that the callback may set
    // to ask for the reconnection of the server's connections.
    UserWord reserved;
};

// One session of a database.
struct NXSessionInfo {
    ULONG id;
    const NXChar* userName;
    const NXChar* hostName;
    ULONG logonTime;  // a 32-bit date-time, as type 6
    const NXChar* serviceName;
    ULONG percentDone;
    const NXChar* databaseName;
    const NXChar* scenarioName;
};

// One component loaded in the server.
struct NXPlugInInfo {
    const NXChar* name;
    SHORT status;
    INT run;
    INT threaded;
    const NXChar* const* dependants;  // ended by a null entry
};

struct DeltaAddedOper {
    const NXChar* operName;
};

struct DeltaAddedClass {
    const NXChar* className;
    const NXChar* filterCondition;
    INT memberCount;
    const NXChar* const* memberNames;
};

// One delta of a database with its definition.
struct DeltaInfo {
    const NXChar* deltaName;
    const NXChar* baseTrnName;
    INT operCount;
    const DeltaAddedOper* opers;
    INT classCount;
    const DeltaAddedClass* classes;
};

// One changed object of a delta.
struct DeltaLObjInfo {
    INT objId;
    const NXChar* className;
    INT status;
};

struct DeltaOperInfo {
    const NXChar* operName;
};

// One changed field of a changed object.
struct DeltaFieldInfo {
    const NXChar* fieldName;
    RecordField oldValue;
    RecordField newValue;
};

// A counted byte block; no entry point takes or returns it.
struct NXBlob {
    const BYTE* data;
    ULONG size;
};

enum NXConditionOperators : INT {
    CD_LESS = 0,
    CD_LESS_OR_EQUAL = 1,
    CD_EQUAL = 2,
    CD_NOT_EQUAL = 3,
    CD_GREATER_OR_EQUAL = 4,
    CD_GREATER = 5,
};

enum NXCompareAgainst : INT {
    CMPA_VALUE = 0,   // a value
    CMPA_REGEXP = 1,  // a pattern
    CMPA_FIELD = 2,   // another field
};

enum NXCommitFlags : INT {
    NXCF_COMMIT = 0,
    NXCF_COMMIT_RESTART = 1,
    NXCF_FIRST_PHASE = 2,
    NXCF_SECOND_PHASE = 3,
};

// 0 ascending; any other value descending.
enum NXSortDirection : INT {
    NXSD_ASCENDING = 0,
    NXSD_DESCENDING = 1,
};

// Result of NXCursorIDCompare.
enum NXCompare : INT {
    NXCMP_NOT_COMPARABLE = 0,
    NXCMP_BEFORE = 1,
    NXCMP_SAME = 2,
    NXCMP_AFTER = 3,
};

// Result of NXSQLGetResultInfo; -1 for an unknown statement.
enum NXSQLQueryKind : INT {
    NXQK_RESULT_SET = 1,
    NXQK_NO_RESULT_SET = 3,
};

// The middleware in use: also the low bit of the dispatch column.
enum NXMiddleware : INT {
    NXMW_SQL = 0,
    NXMW_COM = 1,
};

// Access to a service in the root version or in other versions; any value but
// 0 refuses it.
enum NXServiceAccess : INT {
    NXSA_GRANTED = 0,
    NXSA_REFUSED = 1,
};

// State of a service run; 2 and 3 end it.
enum NXSvcStatus : INT {
    NXSS_PREPARED = 0,
    NXSS_RUNNING = 1,
    NXSS_FINISHED = 2,
    NXSS_FAILED = 3,
};

// The server's lock-status codes of a service run, passed through.
enum NXSvcLockStatus : INT {};

// Return codes.  0 is success; 1011, 1037 and 1038 are success-class codes;
// other positive codes come from the server (6200 to 6299: the SQL client's
// communication errors).
enum NXReturnCode : INT {
    NXRC_OK = 0,
    NXRC_NOT_IMPLEMENTED = -1,
    NXRC_UNDEFINED_ERROR = -2,
    NXRC_INVALID_HANDLE = -3,
    NXRC_INVALID_ARGUMENT = -6,
    NXRC_BAD_SERVER_VERSION = -7,
    NXRC_INVALID_HOST = -8,
    NXRC_INVALID_DATABASE = -9,
    NXRC_COMMIT_IN_PROGRESS = -10,
    NXRC_RECORD_NOT_IN_CURSOR = -11,
    NXRC_CURSOR_EOF = 1011,
    NXRC_COMMIT_WARNINGS = 1037,
    NXRC_TRN_RESTARTED = 1038,
    NXRC_UNKNOWN_USER = 2089,
    NXRC_INCORRECT_PASSWORD = 2090,
    NXRC_LOGINS_NOT_ALLOWED = 2125,
    NXRC_NOSAVE_MODE = 2126,
};

// The fixed text of a return code of the table above ("" for -6 and -11);
// null for any other code, whose text comes from the server.
const char16_t* NXReturnCodeText(int code);

// Called with an event and the user data it was registered with.
using NXEventCallback = void (*)(NXEvent* event, UserWord userData);

// Called with a percentage, a text valid during the call, a completion flag
// (nonzero on the last report) and a user-data word.
using NXProgressCallback = void (*)(SHORT percent, const NXChar* text, INT complete,
                                    UserWord userData);

#endif  // NXAPI_NXAPITYPES_H_
