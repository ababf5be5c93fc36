// Requests about one stored object that several of the face's objects
// send: which class an object is of, and making one with its values.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_OBJECTREQUESTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_OBJECTREQUESTS_H_

#include "FaceContext.h"
#include "Schema.h"
#include "interfaces/VSInterfaces.h"

namespace standin::dcom {

// The class of an object as the transaction sees it; null with the refusal
// in *result.
const store::Class* StoredClassOf(const FaceSession& session, const store::Schema& schema,
                                  const KCString& transaction, LONG recordId, HRESULT* result);

// Makes an object of the class with the values (names and values as many,
// each name a field of the class); its record id in *recordId.  The object
// is made with its values or not at all.
HRESULT MakeObject(const FaceSession& session, const KCString& transaction, const store::Class& cls,
                   const VS_StringVector& names, const VS_FieldValueVector& values, LONG* recordId);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_OBJECTREQUESTS_H_
