// The SQL column of the object rows: new objects, objects by record id and
// by condition, release and deletion, class and record id, reading and
// writing values, and the caller's word.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "core/NXSqlShim.h"
#include "core/NXStrArgV.h"
#include "object/NXOBJHDLImpl.h"
#include "object/NXObjectSearch.h"
#include "transaction/NXTRNHDLImpl.h"

NXOBJHDL_HDLS* NXGetNewObject_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmTableNameP) {
    // The failure value is an argument, so it is worked out before the handle is looked up.
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXGetNewObject(prmTrnH, prmTableNameP), prmTrnH,
        [&](NXTRNHDLImpl& transaction) -> NXOBJHDL_HDLS* {
            // Null stands for a transaction begun elsewhere, an unknown class and a server refusal
            // alike; the return value alone does not tell them apart.
            NXOBJHDLImpl* object = NXOBJHDLImpl::NewObject(transaction, NXStrArg(prmTableNameP));
            return object != nullptr ? object->AsHandle<NXOBJHDL_HDLS>() : nullptr;
        });
}

NXOBJHDL_HDLS* NXGetObject_SQL(NXTRNHDL_HDLS* prmTrnH, LONG prmRecID) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXGetObject(prmTrnH, prmRecID), prmTrnH,
        [&](NXTRNHDLImpl& transaction) -> NXOBJHDL_HDLS* {
            // The id is passed on unchecked. ObjectById asks the server for the class even when
            // the cache has the pair, so an object that is gone gives null and not a stale handle.
            NXOBJHDLImpl* object = NXOBJHDLImpl::ObjectById(transaction, prmRecID);
            return object != nullptr ? object->AsHandle<NXOBJHDL_HDLS>() : nullptr;
        });
}

NXOBJHDL_HDLS* NXFindObject_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmTableNameP,
                                NXCONDITION_HDLS* prmCondH) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXFindObject(prmTrnH, prmTableNameP, prmCondH), prmTrnH,
        [&](NXTRNHDLImpl& transaction) -> NXOBJHDL_HDLS* {
            // The search consumes the condition handle even when it finds nothing, so the caller
            // must not use it again; only a transaction begun elsewhere leaves it alone. When the
            // search falls back to a cursor, rows of class depth 3, 1 and 1 give the second row,
            // because only a smaller depth replaces the one held.
            NXOBJHDLImpl* object =
                NXObjectSearch::NXFindObject(transaction, NXStrArg(prmTableNameP), prmCondH);
            return object != nullptr ? object->AsHandle<NXOBJHDL_HDLS>() : nullptr;
        });
}

int NXReleaseObject_SQL(NXOBJHDL_HDLS* prmObjH) {
    return NXWithHandle<NXOBJHDLImpl>(
        nxsqlfailure::NXReleaseObject(prmObjH), prmObjH, [](NXOBJHDLImpl& object) {
            // This ends the handle without going through NXDestroyObject, which is the call that
            // deletes the object on the server. After a successful Destroy the reference must not
            // be used.
            return NXAbstractImpl::Destroy(object) ? int{NXRC_OK} : int{NXRC_INVALID_HANDLE};
        });
}

const NXChar* NXGetObjectTable_SQL(NXOBJHDL_HDLS* prmObjH) {
    // The ring is static because the returned characters must outlive this call. They belong to
    // the ring, not to the caller, and last only until their pool is picked again.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXOBJHDLImpl>(
        nxsqlfailure::NXGetObjectTable(prmObjH), prmObjH, [](NXOBJHDLImpl& object) {
            // NXGetObjectTable returns a temporary string, so its text has to go into the pool
            // before the lambda ends.
            return glbMemPoolV.PickOne().AllocString(object.NXGetObjectTable());
        });
}

LONG NXGetRecordID_SQL(NXOBJHDL_HDLS* prmObjH) {
    // For a statement row this is the row's position in its cursor, which must not be passed to
    // NXGetObject_SQL as a record id.
    return NXWithHandle<NXOBJHDLImpl>(nxsqlfailure::NXGetRecordID(prmObjH), prmObjH,
                                      [](NXOBJHDLImpl& object) { return object.NXGetRecordID(); });
}

int NXDestroyObject_SQL(NXOBJHDL_HDLS* prmObjH) {
    return NXWithHandle<NXOBJHDLImpl>(
        nxsqlfailure::NXDestroyObject(prmObjH), prmObjH,
        [](NXOBJHDLImpl& object) -> int { return object.NXDestroyObject(); });
}

int NXGetValue_SQL(NXOBJHDL_HDLS* prmObjH, const NXChar* prmFieldNameP, RecordField* prmRetValP) {
    return NXWithHandle<NXOBJHDLImpl>(nxsqlfailure::NXGetValue(prmObjH, prmFieldNameP, prmRetValP),
                                      prmObjH, [&](NXOBJHDLImpl& object) -> int {
                                          // There is nowhere to put the value.
                                          if (prmRetValP == nullptr) {
                                              return NXRC_UNDEFINED_ERROR;
                                          }
                                          // No field bears an empty name: the
                                          // server would be sent a text that
                                          // names no column.
                                          const KCString name = NXStrArg(prmFieldNameP);
                                          if (name.empty()) {
                                              return NXRC_UNDEFINED_ERROR;
                                          }
                                          // Both checks come first because the record is passed by
                                          // reference and the name goes into what the server is
                                          // asked.
                                          return object.NXGetValue(name, *prmRetValP);
                                      });
}

int NXSetValue_SQL(NXOBJHDL_HDLS* prmObjH, const NXChar* prmFieldNameP,
                   const RecordField* prmValP) {
    return NXWithHandle<NXOBJHDLImpl>(nxsqlfailure::NXSetValue(prmObjH, prmFieldNameP, prmValP),
                                      prmObjH, [&](NXOBJHDLImpl& object) -> int {
                                          // Only the value pointer is checked here, since it is
                                          // dereferenced below. The name needs no check of its
                                          // own: one that is no field of the class gives -2. The
                                          // write also unbinds the object from its cursor, so
                                          // later reads ask the server.
                                          if (prmValP == nullptr) {
                                              return NXRC_UNDEFINED_ERROR;
                                          }
                                          return object.NXSetValue(NXStrArg(prmFieldNameP),
                                                                   *prmValP);
                                      });
}

int NXGetValues_SQL(NXOBJHDL_HDLS* prmObjH, const NXChar* const* prmFieldNamePP, UINT prmFieldCount,
                    const RecordField** prmRetValPP) {
    return NXWithHandle<NXOBJHDLImpl>(
        nxsqlfailure::NXGetValues(prmObjH, prmFieldNamePP, prmFieldCount, prmRetValPP), prmObjH,
        [&](NXOBJHDLImpl& object) -> int {
            // Has to precede NXStrArgV, which goes through the caller's array by its count.
            if (!NXHoldsNames(prmFieldNamePP, prmFieldCount)) {
                return NXRC_UNDEFINED_ERROR;
            }
            const NXOutArray<RecordField> values =
                object.NXGetValues(NXStrArgV(prmFieldNamePP, prmFieldCount));
            // The array is handed out whatever the code is, so the caller has to look at the code
            // before using the values. They lie in a pool of the ring NXGetValues keeps and are
            // not the caller's to free.
            nxrow::Preset(prmRetValPP, static_cast<const RecordField*>(values.array));
            return values.code;
        });
}

int NXSetValues_SQL(NXOBJHDL_HDLS* prmObjH, const RecordFieldEx* prmValP, UINT prmFieldCount) {
    return NXWithHandle<NXOBJHDLImpl>(
        nxsqlfailure::NXSetValues(prmObjH, prmValP, prmFieldCount), prmObjH,
        [&](NXOBJHDLImpl& object) -> int {
            // Pointer and count are passed on as given, so the count must match the elements the
            // caller really has.
            return object.NXSetValues(NXArray<RecordFieldEx>{prmValP, prmFieldCount});
        });
}

void NXObjectSetUserData_SQL(NXOBJHDL_HDLS* prmObjH, UserWord prmUserData) {
    // With no result to return, a handle that is not found is passed over silently. The reference
    // found lives until the end of the if statement, and so through the call.
    if (const NXHandleRef<NXOBJHDLImpl> object = NXAbstractImpl::Find<NXOBJHDLImpl>(prmObjH)) {
        object->NXObjectSetUserData(prmUserData);
    }
}

UserWord NXObjectGetUserData_SQL(NXOBJHDL_HDLS* prmObjH) {
    return NXWithHandle<NXOBJHDLImpl>(
        nxsqlfailure::NXObjectGetUserData(prmObjH), prmObjH,
        [](NXOBJHDLImpl& object) { return object.NXObjectGetUserData(); });
}
