// The values of the store as the server's records and back: a field's value
// becomes a _VS_FieldValue of the server type that its value type gives
// (record ids, references, enumerations and money by the type's flags,
// others by its kind), and a client's _VS_FieldValue becomes a store value
// that the store converts to the field's kind as it writes it.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACEVALUES_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACEVALUES_H_

#include <optional>

#include "SQLValue.h"
#include "Schema.h"
#include "interfaces/VSInterfaces.h"

namespace standin::dcom {

VS_FieldType ServerTypeOf(const store::Type& type);

// `out` is overwritten; a string or a blob is a new block of the task
// allocator, which the receiver releases.  A null value is of type
// VS_FT_NULL.
void ToServerValue(const SQLValue& value, const store::Type& type, _VS_FieldValue& out);

// Nothing for a record that holds no value the store can take (a type
// without a store kind, or no value at all).
std::optional<SQLValue> FromServerValue(const _VS_FieldValue& value);

// The value as a 32-bit word, for the kinds that carry a whole number (0
// for others).
LONG WordOf(const SQLValue& value);

// A new task-allocator copy of a text, which the receiver releases.
OLECHAR* TaskText(const KCString& text);

// A new task-allocator array of `count` records, which the receiver
// fills and releases.
template <class T>
T* TaskArray(std::size_t count) {
    return static_cast<T*>(CoTaskMemAlloc(sizeof(T) * count));
}

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACEVALUES_H_
