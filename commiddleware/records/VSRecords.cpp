/*
 * Releases the memory that records own by overload: a record's ComFree passes its pointers to the
 * string, octet and value overloads and its counted arrays to ComFreeV, which calls ComFree back
 * on each element, so releasing a table reaches down through its fields to their default values.
 * The two copy functions cross between the COM task allocator, which holds the vectors, and the
 * C++ array allocator, which holds the blobs, so each copy must be released by the means of its
 * own side.
 */
#include "records/VSRecords.h"

#include <cstring>
#include <new>

void ComFree(OLECHAR*& text) {
    CoTaskMemFree(text);
    text = nullptr;
}

// Leaves count as it was: a vector of 5 bytes ends with count 5 and null data, so readers must
// test data before trusting count.
void ComFree(VS_OctetVector& vector) {
    CoTaskMemFree(vector.data);
    vector.data = nullptr;
}

void ComFree(VS_LongVector& vector) {
    CoTaskMemFree(vector.data);
    vector.data = nullptr;
}

// The type picks the live union member; for other types the same bytes are a number and must not
// reach CoTaskMemFree. The type is kept.
void ComFree(_VS_FieldValue& value) {
    if (value.type == VS_FT_STRING) {
        ComFree(value.value.strVal);
    } else if (value.type == VS_FT_BLOB) {
        ComFree(value.value.octets);
    }
}

void ComFree(VS_IndexInfo& record) {
    ComFree(record.name);
    ComFreeV(record.fields);
    ComFree(record.linkName);
}

void ComFree(VS_FieldInfo& record) {
    ComFree(record.name);
    ComFree(record.refTable);
    ComFree(record.refField);
    // The index record is embedded in the field, so its strings are released here but not the
    // record itself.
    ComFree(record.link);
    ComFree(record.defaultValue);
}

void ComFree(VS_TableInfo& record) {
    ComFree(record.name);
    ComFree(record.baseClassName);
    ComFreeV(record.indexes);
    ComFreeV(record.fields);
}

void ComFree(VS_ValueList& record) {
    ComFree(record.values);
}

void ComFree(VS_Record& record) {
    ComFreeV(record.values);
}

void ComFree(VS_ErrorInfo& record) {
    ComFree(record.uniqueCode);
}

void ComFree(VS_SvcArgInfo& record) {
    ComFree(record.name);
}

void ComFree(VS_SignalArg& record) {
    ComFree(record.name);
}

void ComFree(VS_SignalInfo& record) {
    ComFree(record.name);
    ComFreeV(record.args);
}

void ComFree(VS_ConnectedUser& record) {
    ComFree(record.userName);
    ComFree(record.hostName);
}

void ComFree(VS_SessionInfo& record) {
    ComFree(record.userName);
    ComFree(record.hostName);
    ComFree(record.serviceName);
}

void ComFree(VS_MetaModel& record) {
    ComFree(record.name);
    ComFree(record.version);
}

void ComFree(VS_PlugInInfo& record) {
    ComFree(record.name);
    ComFreeV(record.dependants);
}

void ComFree(VS_DeltaOperInfo& record) {
    ComFree(record.operName);
}

void ComFree(VS_DeltaAddedOper& record) {
    ComFree(record.operName);
}

void ComFree(VS_DeltaAddedClass& record) {
    ComFree(record.className);
    ComFree(record.filterCondition);
    ComFreeV(record.memberNames);
}

void ComFree(VS_DeltaInfo& record) {
    ComFree(record.deltaName);
    ComFree(record.baseTrnName);
    ComFreeV(record.opers);
    ComFreeV(record.classes);
}

void ComFree(VS_DeltaLObjInfo& record) {
    ComFree(record.className);
}

void ComFree(VS_DeltaFieldInfo& record) {
    ComFree(record.fieldName);
    ComFree(record.oldValue);
    ComFree(record.newValue);
}

void ComFree(VS_SessionEvent& record) {
    ComFreeV(record.args);
}

void ComFree(VS_TransactionReport& record) {
    ComFree(record.text);
}

void ComFree(VS_NotificationBatch& batch) {
    if (batch.data != nullptr) {
        for (ULONG i = 0; i < batch.count; ++i) {
            VS_NotificationItem& item = batch.data[i];
            // The kind tells which payload the union holds; reading the other one would free
            // unrelated bytes as pointers.
            if (item.kind == VS_NOTIFY_SESSION_EVENT) {
                ComFree(item.payload.session.event);
            } else if (item.kind == VS_NOTIFY_TRANSACTION_REPORT) {
                ComFree(item.payload.transaction.report);
            }
        }
    }
    CoTaskMemFree(batch.data);
    batch.data = nullptr;
    batch.count = 0;
}

void CopyOctetV2NXBlob(const VS_OctetVector& vector, NXBlob* blob) {
    if (blob == nullptr) {
        return;
    }
    // A count of 5 with null data becomes size 0, so nothing is allocated or read.
    ULONG size = vector.data != nullptr ? vector.count : 0;
    BYTE* copy = size != 0 ? new BYTE[size] : nullptr;
    if (size != 0) {
        std::memcpy(copy, vector.data, size);
    }
    // The blob's earlier pointer is overwritten, not freed.
    blob->data = copy;
    blob->size = size;
}

void CopyNXBlob2OctetV(const NXBlob* blob, VS_OctetVector& vector) {
    ULONG size = blob != nullptr && blob->data != nullptr ? blob->size : 0;
    BYTE* copy = size != 0 ? static_cast<BYTE*>(CoTaskMemAlloc(size)) : nullptr;
    // Thrown before the vector is written, so a failed allocation leaves it unchanged.
    if (size != 0 && copy == nullptr) {
        throw std::bad_alloc();
    }
    if (size != 0) {
        std::memcpy(copy, blob->data, size);
    }
    vector.data = copy;
    vector.count = size;
}
