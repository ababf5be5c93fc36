// NXOBJHDLImpl: the SQL middleware's object behind an object handle: one
// object of a class, by its record id, within one transaction.
//
// An object handle is made from a class and a record id (its parent is the
// transaction), or by a cursor for its current row (its parent is the
// cursor).  A cursor's object is bound to the cursor while the cursor stays
// on its row: it then reads the fields that are columns of that row without
// asking the server.  Once the binding is cut (the cursor moved or ran
// again, or the object was written) it reads from the server like any
// other object, so it never reads a row that is no longer its own.
//
// A row of a cursor that an SQL statement handle opened (a statement row)
// has no class: its record id is its position, and it reads only the
// columns of its row.
//
// Values are read from the row, else with the server's custom message
// "GetValues", else with a SELECT by record id; they are written with the
// class's one prepared UPDATE, whose Set_ flags choose the fields, and
// fields behind a chain of references with UPDATE texts of their own.
#ifndef SQLMIDDLEWARE_NXOBJHDLIMPL_H_
#define SQLMIDDLEWARE_NXOBJHDLIMPL_H_

#include <vector>

#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "core/NXAbstractImpl.h"
#include "core/NXMemPool.h"
#include "core/NXMruEntries.h"
#include "core/NXOutArray.h"

class NXClass;
class NXCURHDLImpl;
class NXSESSIONImpl;
class NXConditionObjectFinder;
class NXTRNHDLImpl;

class NXOBJHDLImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Object;

    // What the buffer of a custom message about objects starts with room
    // for.
    static constexpr ULONG kCustomMessageCapacity = 1020;

    // The object of `cursor`'s current row, bound to the cursor: the row's
    // class and record id, or for a statement row its position.
    explicit NXOBJHDLImpl(NXCURHDLImpl& cursor);
    // The object `recordId` of `cls` in `transaction`; the pair enters the
    // server's object-class cache.
    NXOBJHDLImpl(NXTRNHDLImpl& transaction, NXClass& cls, LONG recordId);
    ~NXOBJHDLImpl() override;

    // Creates an object of the class `className` on the server and a handle
    // for it.  Null for a transaction that another party began and for an
    // unknown class (nothing asked), and when the server refuses (the error
    // dispatched).
    static NXOBJHDLImpl* NewObject(NXTRNHDLImpl& transaction, const KCString& className);
    // A handle for the object `recordId`, whose class the server is asked in
    // `transaction`.  Null for a transaction that another party began
    // (nothing asked) and for a class the catalogue does not know (nothing
    // reported), and when the server refuses, for instance an object it does
    // not have (the error dispatched).
    static NXOBJHDLImpl* ObjectById(NXTRNHDLImpl& transaction, LONG recordId);

    NXTRNHDLImpl& Transaction() const { return transaction_; }
    NXSESSIONImpl& Session() const;
    // Null for a statement row and for a class the catalogue does not know.
    NXClass* Class() const { return class_; }
    bool IsStatementRow() const { return isStatementRow_; }
    // The cursor whose current row this is; null once unbound.
    NXCURHDLImpl* BoundCursor() const { return cursor_; }
    // Cuts the binding on both sides.
    void UnbindFromCursor();

    LONG NXGetRecordID() const { return recordId_; }
    // Empty for a statement row.
    KCString NXGetObjectTable() const;
    UserWord NXObjectGetUserData() const { return userData_; }
    void NXObjectSetUserData(UserWord word) { userData_ = word; }

    // ---- Reading (NXObjectValues.cpp) --------------------------------------
    //
    // A server error (a warning is success) reaches the session's event
    // dispatch and gives its code.

    // `record` receives the value of `name`, its strings in a pool of this
    // function's ring.
    LONG NXGetValue(const KCString& name, RecordField& record);
    // One record per name, in the names' order, in a pool of this
    // function's ring.
    NXOutArray<RecordField> NXGetValues(const std::vector<KCString>& names);

    // ---- Writing (NXObjectWriting.cpp) -------------------------------------
    //
    // -2 for a statement row, for a name that is no field of the class (or,
    // for NXSetValues, no chain of references that ends in a field) and for
    // an UPDATE that does not change exactly one object.

    LONG NXSetValue(const KCString& name, const RecordField& value);
    // Fields behind a chain of references are written first, one UPDATE
    // text each, then the plain fields with one execution of the class's
    // UPDATE.
    LONG NXSetValues(NXArray<RecordFieldEx> values);
    // Deletes the object on the server and, when exactly one object went,
    // this handle too: 0.  -2 for a statement row and when the server
    // deleted another number of objects; a server error's code.  The
    // handle stays on every failure.
    LONG NXDestroyObject();

  private:
    // Fills out[0 .. names.size()) from the first way that gives every
    // value: the bound row, the "GetValues" message, a SELECT by record id.
    // The error of the last way tried is left in `error`; when the SELECT
    // finds no object, the server's own answer to the message says why.
    void GetFieldValues(const std::vector<KCString>& names, NXMemPool& pool, RecordField* out,
                        SQLErrorPtr& error);
    bool ReadFromRow(const std::vector<KCString>& names, NXMemPool& pool, RecordField* out);
    // `refusal`: the server's error when it answered the message with one.
    bool ReadByMessage(const std::vector<KCString>& names, NXMemPool& pool, RecordField* out,
                       SQLErrorPtr& refusal);
    void ReadBySelect(const std::vector<KCString>& names, NXMemPool& pool, RecordField* out,
                      SQLErrorPtr& error);

    // What both writes begin with: unbinds the object and gets the class's
    // UPDATE reset into `update`.  0, or -2 for a statement row and an
    // object without a class, or the code of the failure.
    LONG BeginWrite(KCSmartPtr<SQLStatementI>& update, SQLErrorPtr& error);
    // The class's UPDATE with its parameters reset: the transaction, the
    // record id, every Set_ flag false and every Val_ value empty.  Null
    // with `error` set (or empty when the field download failed) on
    // failure.
    KCSmartPtr<SQLStatementI> ResetUpdate(SQLErrorPtr& error);
    // Sets the pair of parameters of `name`; false when the statement has
    // none, the field being no field of the class.
    // A value given as a condition finds its object through `conditions`.
    bool SetField(SQLStatementI& update, const KCString& name, NXFieldType type,
                  const FieldValue& value, ULONG length, NXConditionObjectFinder& conditions,
                  SQLErrorPtr& error);
    // Appends the UPDATE text of the value of `path` to `text`; -2 when the
    // path leads to no field.
    LONG AppendPathUpdate(const RecordFieldEx& value, KCString& text);
    // Runs a statement that changes this object (its UPDATE or DELETE): 0
    // when exactly one object changed, -2 for another count, an error's
    // code; when none changed, the code of the server's refusal to name the
    // object's class, which says why (the object is not in its transaction).
    LONG RunOnObject(SQLStatementI& statement, SQLErrorPtr& error);
    // The code of `error` after dispatching it; 0 for none or a warning.
    LONG Fail(const SQLErrorPtr& error);

    NXTRNHDLImpl& transaction_;
    NXClass* class_ = nullptr;
    LONG recordId_ = 0;
    const bool isStatementRow_;
    NXCURHDLImpl* cursor_ = nullptr;
    // The cursor statement of the row the object came from; empty for an
    // object made from a class and a record id.
    NXMruCursor rowCursor_;
    UserWord userData_ = 0;
};

#endif  // SQLMIDDLEWARE_NXOBJHDLIMPL_H_
