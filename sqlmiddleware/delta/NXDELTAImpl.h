// NXDELTAImpl: the SQL middleware's object behind a delta handle: one delta
// that the server keeps under its name, a record of what changed in the
// objects of chosen classes since it started.
//
// A delta is created or found in a transaction and defined by its classes
// (each with an optional filter and the members to record) and operations;
// once started, it is read through a merger: the server opens one on the
// delta, lists the operations and the changed objects of a class with
// their key values and their members' values before and after, truncates
// what the merger read, and ends it.  Every call is one CALL of a delta
// procedure on the session's connection.
//
// The handle holds the open merger's id (0: none) and, while an iteration
// is open, the changed objects it read, one of them current once the
// iteration has moved onto it.  A call made in a state that does not take
// it answers -2 and sends nothing; a call the server refuses answers the
// server's code (the error reaching the session's event dispatch) and
// leaves the state as it was.
//
// Releasing the handle, or its transaction, touches nothing on the server:
// the delta and an open merger stay.
#ifndef SQLMIDDLEWARE_NXDELTAIMPL_H_
#define SQLMIDDLEWARE_NXDELTAIMPL_H_

#include <vector>

#include "KCFormatContext.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "WinTypes.h"
#include "core/NXAbstractImpl.h"
#include "core/NXMemPool.h"
#include "core/NXOutArray.h"
#include "server/NXCatalogueRecords.h"

class NXSESSIONImpl;
class NXTRNHDLImpl;

class NXDELTAImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Delta;

    // One value of a changed object's key, before and after; a type is
    // null when the server gives none (the side an object made or deleted
    // lacks).
    struct PKValue {
        KCSmartPtr<NXType> oldType;
        KCString oldValue;
        KCSmartPtr<NXType> newType;
        KCString newValue;
    };
    // One recorded member of a changed object.
    struct MbrValue {
        KCString name;
        KCSmartPtr<NXType> type;
        bool oldIsNull = true;
        KCString oldValue;
        bool newIsNull = true;
        KCString newValue;
    };
    struct Obj {
        LONG id = 0;
        KCString className;
        LONG status = 0;
        std::vector<PKValue> keys;
        std::vector<MbrValue> members;
    };

    // Creates the delta `name` for the base `transaction` and writes its
    // new handle to `handle`.  -2 for a transaction that another party
    // began and for no place to write the handle (nothing sent), else 0 or
    // the server's code.
    static LONG NXDeltaCreate(NXTRNHDLImpl& transaction, const KCString& name,
                              NXDELTA_HDLS** handle);
    // Looks the delta up among the deltas of the session's database: 0,
    // with a new handle when there is one and none when not; -2 as for
    // NXDeltaCreate, else the server's code.
    static LONG NXDeltaFind(NXTRNHDLImpl& transaction, const KCString& name, NXDELTA_HDLS** handle);

    // Deletes the delta on the server and, when that succeeds, this handle.
    LONG NXDeltaDelete();
    // Adds a class with the filter behind `filter` (none for a null handle;
    // the handle is consumed) and the members to record.  -3, sending
    // nothing, for a filter handle no one holds: the delta would follow the
    // whole class.
    LONG NXDeltaAddClass(const KCString& className, NXCONDITION_HDLS* filter,
                         const std::vector<KCString>& members);
    LONG NXDeltaAddOper(const KCString& operName);
    LONG NXDeltaStart();

    // Opens a merger; `readTrnName`, when given, receives the name of the
    // transaction in which it reads, in `pool`.  -2 while one is open.
    LONG NXDeltaMergerBegin(NXMemPool& pool, const NXChar** readTrnName);
    // -2 without an open merger.
    LONG NXDeltaMergerTruncate();
    // -2 without an open merger and while an iteration is open.
    LONG NXDeltaMergerEnd();
    // The operations recorded under the merger, in `pool`; code -2 without
    // an open merger.
    NXOutArray<DeltaOperInfo> NXDeltaGetOperInfoV(NXMemPool& pool);

    // Reads the changed objects of the class (all classes for an empty
    // name) and opens an iteration before the first; `count`, when given,
    // receives their number.  -2 without an open merger, while an
    // iteration is open, and when the server's types cannot be read.
    LONG NXDeltaLObjItrBegin(const KCString& className, bool all, int* count);
    // Moves to the next object and describes it, its class name in `pool`.
    // 1011 past the last one (the iteration stays past it); -2 without an
    // open iteration.
    LONG NXDeltaLObjItrNext(NXMemPool& pool, DeltaLObjInfo& info);
    // The current object's key values, old or new, in `pool`; code -2
    // without a current object.
    NXOutArray<RecordField> NXDeltaLObjItrGetPrimaryValueV(NXMemPool& pool, bool wantOld);
    // The old or new value of the member `name` (letter case aside); -2
    // without a current object or such a member.
    LONG NXDeltaLObjItrGetFieldValue(NXMemPool& pool, const KCString& name, bool wantOld,
                                     RecordField& field);
    // Every recorded member of the current object, old and new.
    NXOutArray<DeltaFieldInfo> NXDeltaLObjItrGetFieldInfoV(NXMemPool& pool);
    // Closes the iteration and drops its objects; -2 without one.
    LONG NXDeltaLObjItrEnd();

    const KCString& Name() const { return name_; }

  private:
    NXDELTAImpl(NXTRNHDLImpl& transaction, const KCString& name);

    NXSESSIONImpl& Session() const;
    // "TrnName: <transaction>, DeltaName: <name>", the names quoted.
    KCString NamedDelta() const;
    // Runs `sql`, whose result is not read: 0, or the failure's code.
    LONG Run(const KCString& sql);
    const Obj* Current() const;
    // How the values' texts are read: in the connection's formats, in UTC.
    KCExecContext ValueContext() const;
    // A value of the type's kind read from `text` (none when `isNull`), as
    // the type's field type in `pool`; a null of type 13 without a type.
    static void Fill(NXMemPool& pool, const KCExecContext& context, const NXType* type, bool isNull,
                     const KCString& text, RecordField& field);
    // The type of `uniqueNo` in the server's catalogue; none for 0 and for
    // a number the catalogue does not have.
    KCSmartPtr<NXType> TypeOf(LONG uniqueNo) const;

    NXTRNHDLImpl& transaction_;
    const KCString name_;
    LONG mergerId_ = 0;
    std::vector<Obj> objects_;
    bool iterating_ = false;
    LONG position_ = -1;
};

#endif  // SQLMIDDLEWARE_NXDELTAIMPL_H_
