/*
 * Translates field values and field types between the client API's form and the server's, and
 * manages the condition handles that outgoing values name. Outgoing values pass through a switch
 * on the API type that fills a zeroed server value, copying text and bytes into the caller's pool;
 * an array sends its elements through the same switch one at a time. Condition values detour
 * through the condition list, which supplies their text and decides when the handle is released.
 * Incoming values take the mirrored switch. The pool must outlive the results, since they point
 * into it.
 */
#include "object/ComValueConversion.h"

#include <algorithm>
#include <cstring>

// The text is fetched before any release, because the handle may not be usable afterwards. On
// failure the handle is neither released nor kept.
bool ComConditionList::Use(NXCONDITION_HDLS* condition, KCString& text) {
    if (condition == nullptr || !source_.NativeText(condition, text)) {
        return false;
    }
    if (when_ == Release::AtOnce) {
        // A handle that several values share is kept once, so it is released once: uses of A, B, A
        // keep A and B, and ReleaseAll then releases B before A.
        source_.Release(condition);
    } else if (std::find(kept_.begin(), kept_.end(), condition) == kept_.end()) {
        kept_.push_back(condition);
    }
    return true;
}

void ComConditionList::ReleaseAll() {
    while (!kept_.empty()) {
        // Each handle leaves the list before it is released, so a second run, such as the
        // destructor's after an explicit call, finds nothing left to release.
        NXCONDITION_HDLS* condition = kept_.back();
        kept_.pop_back();
        source_.Release(condition);
    }
}

namespace {

// A value that cannot be sent: the caller refuses the call, and should the
// value reach the server anyway it writes a null, never a value of its own.
bool Refused(_VS_FieldValue& out) {
    out.type = VS_FT_NULL;
    return false;
}

// Empty input gives null rather than an empty allocation; both blob conversions test that null to
// set their byte count to 0.
BYTE* CopyBytes(const void* bytes, ULONG count, TempMemoryPool& pool) {
    if (bytes == nullptr || count == 0) {
        return nullptr;
    }
    auto* copy = static_cast<BYTE*>(pool.Allocate(count));
    std::memcpy(copy, bytes, count);
    return copy;
}

OLECHAR* CopyText(const char16_t* text, TempMemoryPool& pool) {
    return pool.AllocateString(text);
}

}  // namespace

// The range test depends on the numeric order of the enum: a type added outside these bounds would
// be reported as holding no value.
bool ComTypeHoldsValue(NXFieldType type) {
    return type >= NXFT_RECORD_ID && type <= NXFT_UINT64 && type != NXFT_LINK;
}

bool ComTypeWritesValue(NXFieldType type) {
    return ComTypeHoldsValue(type) && type != NXFT_ANY;
}

bool ConvertValueIntoCOM(_VS_FieldValue& out, NXFieldType type, const FieldValue& value,
                         ComConditionList* conditions, const ULONG* blobLength,
                         TempMemoryPool& pool) {
    // Clearing the whole value first means that a case which sets only a narrow member, or a
    // refusal which sets none, leaves no stale bytes behind.
    std::memset(&out.value, 0, sizeof out.value);
    switch (type) {
        case NXFT_BOOL:
            out.type = VS_FT_BOOL;
            // Any non-zero flag is sent as exactly 1, so 5 becomes 1.
            out.value.bVal = value.boolValue != 0 ? 1 : 0;
            return true;
        case NXFT_STRING:
            out.type = VS_FT_STRING;
            out.value.strVal = CopyText(value.text, pool);
            return true;
        case NXFT_NULL:
            // The server writes a null into a field of any kind; a record id
            // -1 would be written as a value the user never gave.
            out.type = VS_FT_NULL;
            return true;
        case NXFT_CONDITION: {
            KCString text;
            if (conditions == nullptr || !conditions->Use(value.condition, text)) {
                return Refused(out);
            }
            out.type = VS_FT_STRING;
            // The text is local to this case, so the server value needs a copy from the pool.
            out.value.strVal = CopyText(text.c_str(), pool);
            return true;
        }
        case NXFT_BLOB: {
            out.type = VS_FT_BLOB;
            // A missing length or a null pointer makes the count 0, so no bytes are read from a
            // blob of unknown size.
            ULONG count = blobLength != nullptr && value.blob != nullptr ? *blobLength : 0;
            out.value.octets.data = CopyBytes(value.blob, count, pool);
            out.value.octets.count = out.value.octets.data != nullptr ? count : 0;
            return true;
        }
        case NXFT_ANY:
            // This succeeds, so a caller that needs a value to write must check ComTypeWritesValue
            // itself.
            out.type = VS_FT_NONE;
            out.value.bVal = 1;
            return true;
        case NXFT_DOUBLE:
        case NXFT_MONEY:
        case NXFT_DATETIME_EX:
        case NXFT_DURATION_EX:
        case NXFT_INT64:
        case NXFT_UINT64:
            out.type = ConvertAPITypeToCOM(type);
            // All these kinds travel through the 64-bit member unchanged; a double keeps its bits
            // and is not rounded to an integer.
            out.value.llVal = value.int64Value;
            return true;
        case NXFT_RECORD_ID:
            out.type = VS_FT_RECORD_ID;
            out.value.lVal = value.intValue;
            return true;
        case NXFT_INT:
        case NXFT_DURATION:
        case NXFT_DATETIME:
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
        case NXFT_ENUM:
        case NXFT_OBJECT_REF:
        case NXFT_DATE:
        case NXFT_TIME:
            out.type = ConvertAPITypeToCOM(type);
            out.value.lVal = value.intValue;
            return true;
        default:
            return Refused(out);
    }
}

bool ConvertValueIntoCOM(VS_FieldValueArray& out, NXFieldType type, const FieldValue* values,
                         ULONG count, ComConditionList& conditions, TempMemoryPool& pool) {
    out.type = ConvertAPITypeToCOM(type);
    // A null array counts as empty whatever count says, and an empty array is sendable with a null
    // pointer.
    out.count = values != nullptr ? count : 0;
    out.values = nullptr;
    if (out.count == 0) {
        return true;
    }
    out.values = static_cast<_VS_FieldValue*>(pool.Allocate(sizeof(_VS_FieldValue) * out.count));
    bool sendable = true;
    // Every element is converted, so that each condition given is used up
    // whether the call goes or not.
    for (ULONG i = 0; i < out.count; ++i) {
        // The compound assignment always makes the call, where a short-circuiting && would stop at
        // the first failure. With the second of three elements refused, the first and third are
        // still converted and the result is false.
        sendable &= ConvertValueIntoCOM(out.values[i], type, values[i], &conditions, nullptr, pool);
    }
    return sendable;
}

void ConvertCOMValueToAPI(RecordField& out, const _VS_FieldValue& value, TempMemoryPool& pool) {
    // Length and value are reset up front, so only a blob with bytes ends with a non-zero length.
    out.length = 0;
    std::memset(&out.value, 0, sizeof out.value);
    switch (value.type) {
        case VS_FT_BOOL:
            out.type = NXFT_BOOL;
            out.value.boolValue = value.value.bVal;
            return;
        case VS_FT_STRING:
            out.type = NXFT_STRING;
            out.value.text = CopyText(value.value.strVal, pool);
            return;
        case VS_FT_BLOB: {
            const VS_OctetVector& octets = value.value.octets;
            out.type = NXFT_BLOB;
            out.value.blob = CopyBytes(octets.data, octets.count, pool);
            out.length = out.value.blob != nullptr ? octets.count : 0;
            return;
        }
        case VS_FT_NULL:
            out.type = NXFT_NULL;
            return;
        case VS_FT_DOUBLE:
        case VS_FT_MONEY:
        case VS_FT_DATETIME_EX:
        case VS_FT_DURATION_EX:
        case VS_FT_INT64:
        case VS_FT_UINT64:
            out.type = ConvertCOMTypeToAPI(value.type);
            out.value.int64Value = value.value.llVal;
            return;
        case VS_FT_RECORD_ID:
        case VS_FT_INT:
        case VS_FT_DURATION:
        case VS_FT_DATETIME:
        case VS_FT_UNSIGNED:
        case VS_FT_ULONG:
        case VS_FT_ENUM:
        case VS_FT_OBJECT_REF:
        case VS_FT_DATE:
        case VS_FT_TIME:
            out.type = ConvertCOMTypeToAPI(value.type);
            out.value.intValue = value.value.lVal;
            return;
        default:
            // The original leaves the record as it was: whatever the caller's
            // record held would then read as this value.
            out.type = NXFT_NONE;
            return;
    }
}

// Codes 0 to 10 shift up by one and 16 to 21 by two, so 10 gives 11 and 16 gives 18; the named
// cases are tested between the two ranges.
NXFieldType ConvertCOMTypeToAPI(LONG type) {
    if (type >= 0 && type <= 10) {
        return static_cast<NXFieldType>(type + 1);
    }
    switch (type) {
        case VS_FT_LINK:
            return NXFT_LINK;
        case VS_FT_MONEY:
            return NXFT_MONEY;
        case VS_FT_BLOB:
            return NXFT_BLOB;
        case VS_FT_NULL:
            return NXFT_NULL;
        default:
            break;
    }
    if (type >= 16 && type <= 21) {
        return static_cast<NXFieldType>(type + 2);
    }
    return NXFT_NONE;
}

// The ranges shift down by 1, 3 and 2: 11 gives 10, 14 gives 11, 18 gives 16. Every other code, 0
// and 17 included, gives VS_FT_RECORD_ID, so the result cannot show that a type was unknown.
VS_FieldType ConvertAPITypeToCOM(NXFieldType type) {
    if (type >= 2 && type <= 11) {
        return static_cast<VS_FieldType>(type - 1);
    }
    if (type >= 14 && type <= 16) {
        return static_cast<VS_FieldType>(type - 3);
    }
    if (type >= 18 && type <= 23) {
        return static_cast<VS_FieldType>(type - 2);
    }
    return VS_FT_RECORD_ID;
}
