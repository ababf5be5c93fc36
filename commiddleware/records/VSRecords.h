// The records that the server's DCOM interfaces exchange, and their release.
//
// Memory that the server returns inside a record belongs to the receiver and
// comes from the COM task allocator; ComFree releases one record's strings
// and vectors (each pointer is null afterwards, so a record may be released
// twice), ComFreeV a vector with every element.  The records keep this
// platform's natural layout: nothing reads them as bytes.
#ifndef COMMIDDLEWARE_RECORDS_VSRECORDS_H_
#define COMMIDDLEWARE_RECORDS_VSRECORDS_H_

#include "ComTypes.h"
#include "ComValues.h"
#include "NXApiTypes.h"
#include "WinTypes.h"

// The server's field types; VS_FT_NONE (14) marks a value that is absent.
enum VS_FieldType : LONG {
    VS_FT_RECORD_ID = 0,
    VS_FT_BOOL = 1,
    VS_FT_INT = 2,
    VS_FT_DURATION = 3,
    VS_FT_DOUBLE = 4,
    VS_FT_DATETIME = 5,
    VS_FT_UNSIGNED = 6,
    VS_FT_ULONG = 7,
    VS_FT_STRING = 8,
    VS_FT_ENUM = 9,
    VS_FT_OBJECT_REF = 10,
    VS_FT_LINK = 11,
    VS_FT_MONEY = 12,
    VS_FT_BLOB = 13,
    VS_FT_NONE = 14,
    VS_FT_NULL = 15,
    VS_FT_DATETIME_EX = 16,
    VS_FT_DURATION_EX = 17,
    VS_FT_DATE = 18,
    VS_FT_TIME = 19,
    VS_FT_INT64 = 20,
    VS_FT_UINT64 = 21,
};

// A counted array of T; data and every string in it belong to the receiver.
template <class T>
struct VS_Vector {
    ULONG count;
    T* data;
};

struct VS_OctetVector {
    ULONG count;
    BYTE* data;
};

struct VS_LongVector {
    ULONG count;
    LONG* data;
};

using VS_StringVector = VS_Vector<OLECHAR*>;

struct _VS_FieldValue {
    VS_FieldType type;
    union {
        LONG lVal;
        BYTE bVal;
        double dblVal;
        LONGLONG llVal;
        OLECHAR* strVal;        // VS_FT_STRING
        VS_OctetVector octets;  // VS_FT_BLOB
    } value;
};
using VS_FieldValueVector = VS_Vector<_VS_FieldValue>;

// Built by the client in a result pool and freed with it.
struct VS_FieldValueArray {
    VS_FieldType type;
    ULONG count;
    _VS_FieldValue* values;
};

struct VS_IndexInfo {
    OLECHAR* name;
    BYTE unique;
    VS_StringVector fields;
    BYTE nnLink;
    OLECHAR* linkName;
};
using VS_IndexInfoVector = VS_Vector<VS_IndexInfo>;

struct VS_FieldInfo {
    OLECHAR* name;
    VS_FieldType type;
    LONG flags;
    LONG rootAccess;
    LONG versionAccess;
    LONG visibility;
    OLECHAR* refTable;
    OLECHAR* refField;
    LONG length;
    LONG valueListId;
    VS_IndexInfo link;
    _VS_FieldValue defaultValue;
};
using VS_FieldInfoVector = VS_Vector<VS_FieldInfo>;

struct VS_TableInfo {
    LONG classId;
    OLECHAR* name;
    OLECHAR* baseClassName;
    LONG visibility;
    LONG rootAccess;
    LONG versionAccess;
    VS_IndexInfoVector indexes;
    LONG flags;
    VS_FieldInfoVector fields;
};
using VS_TableInfoVector = VS_Vector<VS_TableInfo>;

struct VS_ValueList {
    LONG listId;
    VS_LongVector values;
};
using VS_ValueListVector = VS_Vector<VS_ValueList>;

struct VS_Record {
    LONG recordId;
    LONG classId;
    VS_FieldValueVector values;
};
using VS_RecordVector = VS_Vector<VS_Record>;

struct VS_ErrorInfo {
    LONG code;
    LONG number;
    SHORT severity;
    OLECHAR* uniqueCode;
    LONG id;
};
using VS_ErrorInfoVector = VS_Vector<VS_ErrorInfo>;

struct VS_SvcArgInfo {
    OLECHAR* name;
    VS_FieldType type;
    BYTE mandatory;
    BYTE isArray;
};
using VS_SvcArgInfoVector = VS_Vector<VS_SvcArgInfo>;

struct VS_SignalArg {
    OLECHAR* name;
    VS_FieldType type;
};
using VS_SignalArgVector = VS_Vector<VS_SignalArg>;

struct VS_SignalInfo {
    OLECHAR* name;
    VS_SignalArgVector args;
};
using VS_SignalInfoVector = VS_Vector<VS_SignalInfo>;

struct VS_ConnectedUser {
    OLECHAR* userName;
    OLECHAR* hostName;
};
using VS_ConnectedUserVector = VS_Vector<VS_ConnectedUser>;

struct VS_SessionInfo {
    LONG id;
    OLECHAR* userName;
    OLECHAR* hostName;
    ULONG logonTime;
    OLECHAR* serviceName;
    LONG percentDone;
};
using VS_SessionInfoVector = VS_Vector<VS_SessionInfo>;

struct VS_MetaModel {
    OLECHAR* name;
    OLECHAR* version;
};
using VS_MetaModelVector = VS_Vector<VS_MetaModel>;

struct VS_PlugInInfo {
    OLECHAR* name;
    SHORT status;
    BYTE run;
    BYTE threaded;
    VS_StringVector dependants;
};
using VS_PlugInInfoVector = VS_Vector<VS_PlugInInfo>;

struct VS_DeltaOperInfo {
    OLECHAR* operName;
};
using VS_DeltaOperInfoVector = VS_Vector<VS_DeltaOperInfo>;

struct VS_DeltaAddedOper {
    OLECHAR* operName;
};
using VS_DeltaAddedOperVector = VS_Vector<VS_DeltaAddedOper>;

struct VS_DeltaAddedClass {
    OLECHAR* className;
    OLECHAR* filterCondition;
    VS_StringVector memberNames;
};
using VS_DeltaAddedClassVector = VS_Vector<VS_DeltaAddedClass>;

struct VS_DeltaInfo {
    OLECHAR* deltaName;
    OLECHAR* baseTrnName;
    VS_DeltaAddedOperVector opers;
    VS_DeltaAddedClassVector classes;
};
using VS_DeltaInfoVector = VS_Vector<VS_DeltaInfo>;

struct VS_DeltaLObjInfo {
    LONG objId;
    OLECHAR* className;
    LONG status;
};

struct VS_DeltaFieldInfo {
    OLECHAR* fieldName;
    _VS_FieldValue oldValue;
    _VS_FieldValue newValue;
};
using VS_DeltaFieldInfoVector = VS_Vector<VS_DeltaFieldInfo>;

struct VS_SessionEvent {
    LONG code;
    VS_StringVector args;
    LONG argCount;
    LONG ownerId;
};

struct VS_SessionNotification {
    LONG session;
    VS_SessionEvent event;
};

struct VS_TransactionReport {
    SHORT percent;
    OLECHAR* text;
    BYTE complete;
    LONG result1;
    LONG result2;
};

struct VS_TransactionNotification {
    LONG transaction;
    VS_TransactionReport report;
};

enum VS_NotificationKind : LONG {
    VS_NOTIFY_SESSION_EVENT = 0,
    VS_NOTIFY_TRANSACTION_REPORT = 1,
};

struct VS_NotificationItem {
    VS_NotificationKind kind;
    union {
        VS_SessionNotification session;
        VS_TransactionNotification transaction;
    } payload;
};

struct VS_NotificationBatch {
    ULONG count;
    VS_NotificationItem* data;
};

// ---- Release ---------------------------------------------------------------

void ComFree(OLECHAR*& text);
void ComFree(VS_OctetVector& vector);
void ComFree(VS_LongVector& vector);
void ComFree(_VS_FieldValue& value);
void ComFree(VS_IndexInfo& record);
void ComFree(VS_FieldInfo& record);
void ComFree(VS_TableInfo& record);
void ComFree(VS_ValueList& record);
void ComFree(VS_Record& record);
void ComFree(VS_ErrorInfo& record);
void ComFree(VS_SvcArgInfo& record);
void ComFree(VS_SignalArg& record);
void ComFree(VS_SignalInfo& record);
void ComFree(VS_ConnectedUser& record);
void ComFree(VS_SessionInfo& record);
void ComFree(VS_MetaModel& record);
void ComFree(VS_PlugInInfo& record);
void ComFree(VS_DeltaOperInfo& record);
void ComFree(VS_DeltaAddedOper& record);
void ComFree(VS_DeltaAddedClass& record);
void ComFree(VS_DeltaInfo& record);
void ComFree(VS_DeltaLObjInfo& record);
void ComFree(VS_DeltaFieldInfo& record);
void ComFree(VS_SessionEvent& record);
void ComFree(VS_TransactionReport& record);
// Items of kinds other than the two known ones hold nothing to release.
void ComFree(VS_NotificationBatch& batch);

// Releases every element in index order, then the array (also when the count
// is 0); the vector is left empty.
template <class T>
void ComFreeV(VS_Vector<T>& vector) {
    if (vector.data != nullptr) {
        for (ULONG i = 0; i < vector.count; ++i) {
            ComFree(vector.data[i]);
        }
    }
    CoTaskMemFree(vector.data);
    vector.count = 0;
    vector.data = nullptr;
}

template <class T>
void ComFree(VS_Vector<T>& vector) {
    ComFreeV(vector);
}

// ---- Holders -----------------------------------------------------------------

// One record that a server call fills, zeroed when made and released when the
// holder goes, whatever way the call ends.
template <class T>
class ComRetVal {
  public:
    ComRetVal() : value_{} {}
    ~ComRetVal() { ComFree(value_); }
    ComRetVal(const ComRetVal&) = delete;
    ComRetVal& operator=(const ComRetVal&) = delete;

    // Where the server call writes the record.
    T* Out() { return &value_; }
    T& Get() { return value_; }

  private:
    T value_;
};

using ComStringRetVal = ComRetVal<OLECHAR*>;

// An array of interfaces that a server call hands out, each with a
// reference of the caller's: every one is released, then the array, when
// the holder goes, whatever way the caller's work on them ends.
template <class T>
class ComInterfaceArray {
  public:
    ComInterfaceArray() = default;
    ~ComInterfaceArray() {
        for (ULONG i = 0; i < size(); ++i) {
            if (items_[i] != nullptr) {
                items_[i]->Release();
            }
        }
        CoTaskMemFree(items_);
    }
    ComInterfaceArray(const ComInterfaceArray&) = delete;
    ComInterfaceArray& operator=(const ComInterfaceArray&) = delete;

    // Where the server call writes the count and the array.
    ULONG* Count() { return &count_; }
    T*** Out() { return &items_; }
    // A count without an array holds no interface.
    ULONG size() const { return items_ != nullptr ? count_ : 0; }
    T* operator[](ULONG i) const { return items_[i]; }

  private:
    ULONG count_ = 0;
    T** items_ = nullptr;
};

// ---- Copies between the server's octets and the API's blobs ------------------

// The blob gets a new array of the vector's bytes (global array allocator;
// null for none); the vector is unchanged.  A count without data gives an
// empty blob.
void CopyOctetV2NXBlob(const VS_OctetVector& vector, NXBlob* blob);
// The vector gets a task-allocator copy of the blob's bytes, which the server
// releases.  A size without data gives an empty vector.
void CopyNXBlob2OctetV(const NXBlob* blob, VS_OctetVector& vector);

#endif  // COMMIDDLEWARE_RECORDS_VSRECORDS_H_
