// The pieces that the face's objects build their requests from: parameters
// bound by name, the words of refusals, and the checks that records from a
// client pass before they are read.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACEREQUESTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACEREQUESTS_H_

#include "FaceContext.h"
#include "FaceRefusals.h"
#include "Refusals.h"
#include "Schema.h"
#include "StandinErrors.h"
#include "interfaces/VSInterfaces.h"

namespace standin::dcom {

inline BoundParam Text(const char16_t* name, const KCString& value) {
    return BoundParam{name, SQLValue(value)};
}

inline BoundParam Number(const char16_t* name, LONG value) {
    return BoundParam{name, SQLValue::Of<SQLValueI::LONG>(value)};
}

// A client's own text of the dialect, run in the transaction that the
// parameter TrnName names: without it the store would run the text in the
// transaction that the session began last.
inline KCString InTransaction(const KCString& text) {
    return KCString(u"PRAGMA InitialTransaction :TrnName;\n") + text;
}

// A vector whose count promises more than its data holds is refused, never
// read.
template <class Vector>
bool Readable(const Vector* vector) {
    return vector != nullptr && (vector->count == 0 || vector->data != nullptr);
}

// The schema's class of that name; the store's own classes are not served.
inline const store::Class* ServedClass(const store::Schema& schema, LPCOLESTR name) {
    const store::Class* cls = schema.FindClass(KCString(name));
    return cls != nullptr && !cls->system ? cls : nullptr;
}

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACEREQUESTS_H_
