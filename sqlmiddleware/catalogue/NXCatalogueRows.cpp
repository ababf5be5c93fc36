// The SQL column of the catalogue rows (50 to 71) and of the service access
// row.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "catalogue/NXClass.h"
#include "session/NXSessionShim.h"

namespace {

// Hands an array to the caller: its count through `count`, the array as
// the result.
template <class T>
T* Deliver(const NXOutArray<T>& out, UINT* count) {
    // The count narrows to UINT here. This write comes after the failure call that each row makes
    // with the same count pointer, so on success the array's own count is the one that stands.
    nxrow::Preset(count, static_cast<UINT>(out.count));
    return out.array;
}

// Runs `read` on the class `className` of the session behind `handle`; an
// unknown handle or class gives `failure`.
template <class Result, class Read>
Result WithClass(Result failure, NXSESSION_HDLS* handle, const NXChar* className, Read&& read) {
    // `failure` arrives already evaluated, so the one value serves both for an unknown session
    // and, two lines below, for a class the session does not list. `read` is reached only with a
    // class that exists and needs no null check of its own.
    return NXWithSession(failure, handle, [&](NXSESSIONImpl& session) -> Result {
        // The name is looked up without regard to letter case: "keyaccount" finds KeyAccount.
        const NXClass* cls = session.FindClass(NXStrArg(className));
        return cls != nullptr ? read(*cls) : failure;
    });
}

}  // namespace

// Passes no result pool to the session, unlike NXGetTableNames_SQL, so the array's lifetime is up
// to the session's method and not to a ring in this function.
const NXChar** NXGetHierTableNames_SQL(NXSESSION_HDLS* prmSessionH, UINT* prmRetCountP) {
    // The failure function is an argument, so it runs before the session is looked up, on calls
    // that succeed as well. It gets the count pointer first; Deliver writes to it later.
    return NXWithSession(nxsqlfailure::NXGetHierTableNames(prmSessionH, prmRetCountP), prmSessionH,
                         [&](NXSESSIONImpl& session) {
                             return Deliver(session.NXGetHierTableNames(), prmRetCountP);
                         });
}

const NXChar** NXGetTableNames_SQL(NXSESSION_HDLS* prmSessionH, UINT* prmRetCountP) {
    // Being static, the pools are built on the first call and then shared by the calls of every
    // session. Each function that hands out pooled memory has its own set, so calls to one
    // function do not use up the pools of another.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(nxsqlfailure::NXGetTableNames(prmSessionH, prmRetCountP), prmSessionH,
                         [&](NXSESSIONImpl& session) {
                             // The pool is picked inside the lambda, so a call with an unknown
                             // session handle takes none.
                             return Deliver(session.NXGetTableNames(glbMemPoolV.PickOne()),
                                            prmRetCountP);
                         });
}

const NXChar** NXGetGlobalIndexes_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP,
                                      UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(nxsqlfailure::NXGetGlobalIndexes(prmSessionH, prmTableNameP, prmRetCountP),
                         prmSessionH, [&](NXSESSIONImpl& session) {
                             // PickOne is evaluated before the session's method starts, so a pool
                             // is taken even when the table turns out to have no global index or
                             // does not exist.
                             return Deliver(session.NXGetGlobalIndexes(glbMemPoolV.PickOne(),
                                                                       NXStrArg(prmTableNameP)),
                                            prmRetCountP);
                         });
}

const FieldInfo* NXGetFields_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP,
                                 int prmHierList, UINT* prmRetCountP) {
    // No ring is used because NXClass keeps these lists itself, in the session's field-list pool:
    // one for the class alone and one for the class with its ancestors. The returned array
    // therefore belongs to the session.
    return NXWithSession(
        nxsqlfailure::NXGetFields(prmSessionH, prmTableNameP, prmHierList, prmRetCountP),
        prmSessionH, [&](NXSESSIONImpl& session) {
            return Deliver(session.NXGetFields(NXStrArg(prmTableNameP), prmHierList), prmRetCountP);
        });
}

const FieldInfo* NXGetFieldsChrono_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP,
                                       UINT* prmRetCountP) {
    // NXClass has no place for a kept list in this order, as it has for the two lists of
    // NXGetFields_SQL, so the array is made in a ring pool.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(nxsqlfailure::NXGetFieldsChrono(prmSessionH, prmTableNameP, prmRetCountP),
                         prmSessionH, [&](NXSESSIONImpl& session) {
                             return Deliver(session.NXGetFieldsChrono(glbMemPoolV.PickOne(),
                                                                      NXStrArg(prmTableNameP)),
                                            prmRetCountP);
                         });
}

const int* NXGetValueList_SQL(NXSESSION_HDLS* prmSessionH, int prmValueListID, UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(nxsqlfailure::NXGetValueList(prmSessionH, prmValueListID, prmRetCountP),
                         prmSessionH, [&](NXSESSIONImpl& session) {
                             // The value list is found by its number alone. An unknown number is
                             // left to the session's method, since `failure` covers just the
                             // unknown session.
                             return Deliver(
                                 session.NXGetValueList(glbMemPoolV.PickOne(), prmValueListID),
                                 prmRetCountP);
                         });
}

const NXChar* NXGetValueListText_SQL(NXSESSION_HDLS* prmSessionH, int prmValueListID,
                                     int prmValueListSeq) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(
        nxsqlfailure::NXGetValueListText(prmSessionH, prmValueListID, prmValueListSeq), prmSessionH,
        [&](NXSESSIONImpl& session) {
            // The text is returned from a picked pool, so the caller's pointer does not hang on a
            // string that lives only while the lambda runs.
            return glbMemPoolV.PickOne().AllocString(
                session.NXGetValueListText(prmValueListID, prmValueListSeq));
        });
}

const NXChar* NXGetBaseClass_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    // Reads parentName and not parent->name: the parent pointer is also null when the server did
    // not list the parent, while the name is still known. A root class gives an empty string from
    // the pool, which is a different case from the failure value. The lambda can use the pool
    // without capturing it because the pool is static.
    return WithClass(
        nxsqlfailure::NXGetBaseClass(prmSessionH, prmTableNameP), prmSessionH, prmTableNameP,
        [](const NXClass& cls) { return glbMemPoolV.PickOne().AllocString(cls.parentName); });
}

int NXGetClassID_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP) {
    // The id is stored as LONG and narrowed to the API's int; NXGetClassName_SQL widens it again
    // for the reverse lookup.
    return WithClass(nxsqlfailure::NXGetClassID(prmSessionH, prmTableNameP), prmSessionH,
                     prmTableNameP, [](const NXClass& cls) { return static_cast<int>(cls.id); });
}

LONG NXGetClassFlags_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP) {
    // Returns the NXClassFlag bits as stored, combined by OR: a class that is private and built in
    // gives 4 + 32 = 36. A class with no special trait gives 0, which is an ordinary answer.
    return WithClass(nxsqlfailure::NXGetClassFlags(prmSessionH, prmTableNameP), prmSessionH,
                     prmTableNameP, [](const NXClass& cls) { return cls.flags; });
}

const NXChar* NXGetClassName_SQL(NXSESSION_HDLS* prmSessionH, int prmClassID) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    // WithClass looks up by name and cannot serve here, so the failure value is computed once and
    // kept for both uses: the unknown session and the unknown id.
    const NXChar* failure = nxsqlfailure::NXGetClassName(prmSessionH, prmClassID);
    return NXWithSession(failure, prmSessionH, [&](NXSESSIONImpl& session) {
        // The cast selects the lookup by id among the FindClass overloads.
        const NXClass* cls = session.FindClass(static_cast<LONG>(prmClassID));
        return cls != nullptr ? glbMemPoolV.PickOne().AllocString(cls->name) : failure;
    });
}

NXVisibility NXGetClassVisibility_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP) {
    // The stored number is already an NXVisibility code, so the cast changes just the type.
    // NXVisibilityOf gives 2 when nothing is barred, 1 for import barred, 0 for export barred and
    // 3 for both.
    return WithClass(nxsqlfailure::NXGetClassVisibility(prmSessionH, prmTableNameP), prmSessionH,
                     prmTableNameP,
                     [](const NXClass& cls) { return static_cast<NXVisibility>(cls.visibility); });
}

NXAccess NXGetClassRootAccess_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP) {
    // rootAccess holds the converted code, not the server's number: NXClassAccessOf turns 0 into
    // 3, 1 into 0 and other values into 1. A raw server value must not be cast this way.
    return WithClass(nxsqlfailure::NXGetClassRootAccess(prmSessionH, prmTableNameP), prmSessionH,
                     prmTableNameP,
                     [](const NXClass& cls) { return static_cast<NXAccess>(cls.rootAccess); });
}

NXAccess NXGetClassVersionAccess_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP) {
    // Kept apart from the root access because the two can differ in one class; Supplier in the
    // sample catalogue has root access 1 and version access 3.
    return WithClass(nxsqlfailure::NXGetClassVersionAccess(prmSessionH, prmTableNameP), prmSessionH,
                     prmTableNameP,
                     [](const NXClass& cls) { return static_cast<NXAccess>(cls.versionAccess); });
}

const NXChar** NXGetDescendents_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmClassNameP,
                                    UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    // The class name goes straight to the session, without WithClass, so what an unknown class
    // gives is decided by the session's method and not by the failure value.
    return NXWithSession(
        nxsqlfailure::NXGetDescendents(prmSessionH, prmClassNameP, prmRetCountP), prmSessionH,
        [&](NXSESSIONImpl& session) {
            return Deliver(session.NXGetDescendents(glbMemPoolV.PickOne(), NXStrArg(prmClassNameP)),
                           prmRetCountP);
        });
}

const NXChar** NXGetIndexFields_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP,
                                    const NXChar* prmIndexNameP, int prmLongFormat,
                                    UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(
        nxsqlfailure::NXGetIndexFields(prmSessionH, prmTableNameP, prmIndexNameP, prmLongFormat,
                                       prmRetCountP),
        prmSessionH, [&](NXSESSIONImpl& session) {
            // prmLongFormat is handed on unchanged; the choice between the formats is made in the
            // session.
            return Deliver(session.NXGetIndexFields(glbMemPoolV.PickOne(), NXStrArg(prmTableNameP),
                                                    NXStrArg(prmIndexNameP), prmLongFormat),
                           prmRetCountP);
        });
}

int NXIsIndexUnique_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP,
                        const NXChar* prmIndexNameP) {
    return NXWithSession(nxsqlfailure::NXIsIndexUnique(prmSessionH, prmTableNameP, prmIndexNameP),
                         prmSessionH, [&](NXSESSIONImpl& session) {
                             // Table and index names have the same type, so a swap would compile;
                             // the table comes first here as in the other index rows.
                             return session.NXIsIndexUnique(NXStrArg(prmTableNameP),
                                                            NXStrArg(prmIndexNameP));
                         });
}

int NXIsVirtualFieldValid_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP,
                              const NXChar* prmFieldNameP) {
    return NXWithSession(
        nxsqlfailure::NXIsVirtualFieldValid(prmSessionH, prmTableNameP, prmFieldNameP), prmSessionH,
        [&](NXSESSIONImpl& session) {
            // A virtual field counts as valid when its type is not NXFT_NONE. This asks the same
            // question as NXGetVirtualFieldType_SQL, so for a known session the two functions
            // agree.
            return session.NXGetVirtualFieldType(NXStrArg(prmTableNameP),
                                                 NXStrArg(prmFieldNameP)) != NXFT_NONE
                       ? 1
                       : 0;
        });
}

NXFieldType NXGetVirtualFieldType_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP,
                                      const NXChar* prmFieldNameP) {
    return NXWithSession(
        nxsqlfailure::NXGetVirtualFieldType(prmSessionH, prmTableNameP, prmFieldNameP), prmSessionH,
        [&](NXSESSIONImpl& session) {
            return session.NXGetVirtualFieldType(NXStrArg(prmTableNameP), NXStrArg(prmFieldNameP));
        });
}

int NXIsDescendentOf_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmClassNameP,
                         const NXChar* prmBaseClassNameP) {
    return NXWithSession(
        nxsqlfailure::NXIsDescendentOf(prmSessionH, prmClassNameP, prmBaseClassNameP), prmSessionH,
        [&](NXSESSIONImpl& session) {
            // The order of the names carries the meaning: the possible descendant first, then the
            // base. Swapping them reverses the question without a compile error.
            return session.NXIsDescendentOf(NXStrArg(prmClassNameP), NXStrArg(prmBaseClassNameP));
        });
}

const RecordField* NXGetFieldDefaultValue_SQL(NXSESSION_HDLS* prmSessionH,
                                              const NXChar* prmTableNameP,
                                              const NXChar* prmFieldNameP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(
        nxsqlfailure::NXGetFieldDefaultValue(prmSessionH, prmTableNameP, prmFieldNameP),
        prmSessionH, [&](NXSESSIONImpl& session) {
            // A single record is returned and there is no count to report, so Deliver is not
            // needed; the pool is passed for the record's memory.
            return session.NXGetFieldDefaultValue(glbMemPoolV.PickOne(), NXStrArg(prmTableNameP),
                                                  NXStrArg(prmFieldNameP));
        });
}

LONG NXGetRecordCount_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP) {
    return NXWithSession(
        nxsqlfailure::NXGetRecordCount(prmSessionH, prmTableNameP), prmSessionH,
        [&](NXSESSIONImpl& session) { return session.NXGetRecordCount(NXStrArg(prmTableNameP)); });
}

int NXGetServiceAccess_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmServiceNameP,
                           NXServiceAccess* prmRetRootAccessP,
                           NXServiceAccess* prmRetVersionAccessP) {
    return NXWithSession(nxsqlfailure::NXGetServiceAccess(prmSessionH, prmServiceNameP,
                                                          prmRetRootAccessP, prmRetVersionAccessP),
                         prmSessionH, [&](NXSESSIONImpl& session) {
                             // Both accesses start as refused, so whatever the session's method
                             // leaves unset reaches the caller as a refusal.
                             NXServiceAccess root = NXSA_REFUSED;
                             NXServiceAccess version = NXSA_REFUSED;
                             const int code = session.NXGetServiceAccess(NXStrArg(prmServiceNameP),
                                                                         root, version);
                             // Both accesses are written whatever `code` is, replacing what the
                             // failure function may have put there. The session fills locals, so
                             // the caller's pointers are touched only through Preset.
                             nxrow::Preset(prmRetRootAccessP, root);
                             nxrow::Preset(prmRetVersionAccessP, version);
                             return code;
                         });
}
