// The object rows: objects made, opened, found and deleted in a transaction,
// and their values read and written through their handles.
#ifndef COMMIDDLEWARE_OBJECT_OBJECTROWCALLS_H_
#define COMMIDDLEWARE_OBJECT_OBJECTROWCALLS_H_

#include "core/ComFrame.h"
#include "object/APIDBObject.h"
#include "transaction/APITransaction.h"

template <>
struct ComRowCall<NXRow::NXGetNewObject> {
    using Object = APITransaction;
    static NXOBJHDL_HDLS* Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*,
                               const NXChar* className);
};

template <>
struct ComRowCall<NXRow::NXGetObject> {
    using Object = APITransaction;
    static NXOBJHDL_HDLS* Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*,
                               LONG recordId);
};

// The condition is consumed, whether an object matched or not.
template <>
struct ComRowCall<NXRow::NXFindObject> {
    using Object = APITransaction;
    static NXOBJHDL_HDLS* Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*,
                               const NXChar* className, NXCONDITION_HDLS* condition);
};

// A condition handle that is given but unknown answers -3 and deletes
// nothing: it never widens the deletion to every object of the class.
template <>
struct ComRowCall<NXRow::NXDestroyAll> {
    using Object = void;
    static int Call(TempMemoryPool&, NXTRNHDL_HDLS* transaction, const NXChar* className,
                    NXCONDITION_HDLS* condition, UINT* count);
};

template <>
struct ComRowCall<NXRow::NXReleaseObject> {
    using Object = APIDBObject;
    static int Call(TempMemoryPool&, APIDBObject& object, NXOBJHDL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetObjectTable> {
    using Object = APIDBObject;
    static const NXChar* Call(TempMemoryPool& pool, APIDBObject& object, NXOBJHDL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetRecordID> {
    using Object = APIDBObject;
    static LONG Call(TempMemoryPool&, APIDBObject& object, NXOBJHDL_HDLS*);
};

// A destroyed object's handle is released through the public entry point.
template <>
struct ComRowCall<NXRow::NXDestroyObject> {
    using Object = APIDBObject;
    static int Call(TempMemoryPool&, APIDBObject& object, NXOBJHDL_HDLS* handle);
};

template <>
struct ComRowCall<NXRow::NXGetValue> {
    using Object = APIDBObject;
    static int Call(TempMemoryPool& pool, APIDBObject& object, NXOBJHDL_HDLS*, const NXChar* name,
                    RecordField* value);
};

template <>
struct ComRowCall<NXRow::NXSetValue> {
    using Object = APIDBObject;
    static int Call(TempMemoryPool&, APIDBObject& object, NXOBJHDL_HDLS*, const NXChar* name,
                    const RecordField* value);
};

// The result holds one record per name given; an empty name's record has
// type 0.
template <>
struct ComRowCall<NXRow::NXGetValues> {
    using Object = APIDBObject;
    static int Call(TempMemoryPool& pool, APIDBObject& object, NXOBJHDL_HDLS*,
                    const NXChar* const* names, UINT count, const RecordField** values);
};

template <>
struct ComRowCall<NXRow::NXSetValues> {
    using Object = APIDBObject;
    static int Call(TempMemoryPool&, APIDBObject& object, NXOBJHDL_HDLS*,
                    const RecordFieldEx* values, UINT count);
};

#endif  // COMMIDDLEWARE_OBJECT_OBJECTROWCALLS_H_
