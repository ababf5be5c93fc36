// Requests about one stored object that several of the face's objects
// send: which class an object is of, making one with its values, and
// linking one to another.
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

// A text over a class with a condition in native form (none: all of its
// objects), run in the transaction.
StoreResult RunWhere(const FaceSession& session, const KCString& transaction, KCString text,
                     const store::Class& cls, const KCString& native,
                     const KCString& tail = KCString());

// The record id of the object of `cls` (or of a class below it) that a
// condition in native form finds in the transaction, in its only row; of
// several, the least derived class's first by record id, as the SQL road's
// search for one object answers.  No row when none matches.
StoreResult FindFirst(const FaceSession& session, const KCString& transaction,
                      const store::Class& cls, const KCString& native);

// The object that a reference field is given by a condition in native
// form, as a text: its record id in *recordId; of several, the one a batch
// of new objects would refer to.  A condition that finds nothing
// is refused, in words that name the class and the condition.
HRESULT ReferredBy(const FaceSession& session, const KCString& transaction,
                   const store::Field& field, const KCString& native, LONG* recordId);

// Deletes an object that a request made before it failed.
void DropObject(const FaceSession& session, const KCString& transaction, const store::Class& cls,
                LONG recordId);

// Makes an object of the class with the values (names and values as many,
// each name a field of the class); its record id in *recordId.  The object
// is made with its values or not at all.
HRESULT MakeObject(const FaceSession& session, const KCString& transaction, const store::Class& cls,
                   const VS_StringVector& names, const VS_FieldValueVector& values, LONG* recordId);

// The two reference fields of an NN link class, the one that refers to the
// family of `near` first; false when the class has not two of them.
bool LinkEnds(const store::Schema& schema, const store::Class& linkClass, const store::Class& near,
              const store::Field* ends[2]);

// Links the object `childId` to `parentId` through the parent's link: a
// link by reference sets the child's referring field to the parent, an NN
// link writes a row of its link class.
HRESULT LinkToParent(const FaceSession& session, const store::Schema& schema,
                     const KCString& transaction, const store::Class& parent,
                     const store::LocalIndex& link, LONG parentId, LONG childId);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_OBJECTREQUESTS_H_
