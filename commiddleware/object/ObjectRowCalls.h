// The object rows: objects made, opened, found and deleted in a transaction,
// and their values read and written through their handles.
#ifndef COMMIDDLEWARE_OBJECT_OBJECTROWCALLS_H_
#define COMMIDDLEWARE_OBJECT_OBJECTROWCALLS_H_

#include "core/ComFrame.h"
#include "object/APIDBObject.h"
#include "transaction/APITransaction.h"

COM_ROW_CALL(NXGetNewObject, APITransaction);
COM_ROW_CALL(NXGetObject, APITransaction);

// The condition is consumed, whether an object matched or not.
COM_ROW_CALL(NXFindObject, APITransaction);

// A condition handle that is given but unknown answers -3 and deletes
// nothing: it never widens the deletion to every object of the class.
COM_ROW_CALL(NXDestroyAll, void);

COM_ROW_CALL(NXReleaseObject, APIDBObject);
COM_ROW_CALL(NXGetObjectTable, APIDBObject);
COM_ROW_CALL(NXGetRecordID, APIDBObject);

// A destroyed object's handle is released through the public entry point.
COM_ROW_CALL(NXDestroyObject, APIDBObject);

COM_ROW_CALL(NXGetValue, APIDBObject);
COM_ROW_CALL(NXSetValue, APIDBObject);

// The result holds one record per name given; an empty name's record has
// type 0.
COM_ROW_CALL(NXGetValues, APIDBObject);

COM_ROW_CALL(NXSetValues, APIDBObject);

#endif  // COMMIDDLEWARE_OBJECT_OBJECTROWCALLS_H_
