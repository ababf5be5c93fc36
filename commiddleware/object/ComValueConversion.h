// The conversions between the client API's values and the server's
// _VS_FieldValue, shared by every area that sends or receives values.
// Strings and blob bytes of the results are copies in the pool given.
#ifndef COMMIDDLEWARE_OBJECT_COMVALUECONVERSION_H_
#define COMMIDDLEWARE_OBJECT_COMVALUECONVERSION_H_

#include <vector>

#include "KCString.h"
#include "NXApiTypes.h"
#include "core/TempMemoryPool.h"
#include "records/VSRecords.h"

// What the conversion needs of the condition behind a condition value.
class ComConditionSource {
  public:
    virtual ~ComConditionSource() = default;
    // The condition's native text; false for an unknown handle.
    virtual bool NativeText(NXCONDITION_HDLS* condition, KCString& text) = 0;
    virtual void Release(NXCONDITION_HDLS* condition) = 0;
};

// The conditions that the values of one call name.  Each one is released
// once: after the call (when the list goes), or at once for a call of one
// value.
class ComConditionList {
  public:
    enum class Release { AfterCall, AtOnce };

    ComConditionList(ComConditionSource& source, Release when) : source_(source), when_(when) {}
    ~ComConditionList() { ReleaseAll(); }
    ComConditionList(const ComConditionList&) = delete;
    ComConditionList& operator=(const ComConditionList&) = delete;

    // The native text of `condition`, which this list then releases.
    bool Use(NXCONDITION_HDLS* condition, KCString& text);
    // Releases the conditions kept, last first.
    void ReleaseAll();

  private:
    ComConditionSource& source_;
    Release when_;
    std::vector<NXCONDITION_HDLS*> kept_;
};

// `blobLength` is the byte count of a blob value; without it a blob is sent
// empty.  A condition value is sent as the condition's native text, which
// the server reads as the condition that finds the object referred to, and
// which `conditions` releases.  A null is sent as the server's null.
// False for a value that cannot be sent: a type without a value of its own
// (none, link, codes unknown to this client), or a condition that no one
// registered or that is given without a list.  The caller then sends
// nothing.
[[nodiscard]] bool ConvertValueIntoCOM(_VS_FieldValue& out, NXFieldType type,
                                       const FieldValue& value, ComConditionList* conditions,
                                       const ULONG* blobLength, TempMemoryPool& pool);

// Whether an API value of `type` has a value of its own to send: false for
// type 0, a link and codes this client does not know.
bool ComTypeHoldsValue(NXFieldType type);
// Whether a value of `type` can be written into a field or a statement's
// parameter: one that holds a value, but for 17 (any), which asks for a
// value back, and in a batch's row keeps the field's default: it has none
// to write.
bool ComTypeWritesValue(NXFieldType type);

// An array value: each element as a scalar, without lengths; false when an
// element cannot be sent.  Every element is converted all the same.
[[nodiscard]] bool ConvertValueIntoCOM(VS_FieldValueArray& out, NXFieldType type,
                                       const FieldValue* values, ULONG count,
                                       ComConditionList& conditions, TempMemoryPool& pool);

// Types without a value in the API (links, absent values, codes unknown to
// this client) give type 0 with a zeroed value and length 0.
void ConvertCOMValueToAPI(RecordField& out, const _VS_FieldValue& value, TempMemoryPool& pool);

// The mapping of field types (not values) between the schema's two forms.
NXFieldType ConvertCOMTypeToAPI(LONG type);
VS_FieldType ConvertAPITypeToCOM(NXFieldType type);

#endif  // COMMIDDLEWARE_OBJECT_COMVALUECONVERSION_H_
