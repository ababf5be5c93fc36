// VantObject: the first deliverable's framework object, one object of a
// Vantrel class.
//
// It keeps the object's record id (-1 while the server has none for it), a
// client-API object handle while it needs one (tagged with the object's
// address as user data, so that a handle it did not open is known), a cache
// of one value per attribute, the flags of the attributes changed since the
// object was last written, one entry per foreign key for the object (or
// condition text) each reference points to, the native condition texts that
// select the object, and whether a save of it succeeded.  Its connection
// lists the foreign-object cache and lets go of what it holds when the
// session ends, so that objects that refer to one another in a ring are
// freed then at the latest.
//
// When values reach the server is the connection's buffering mode at the
// moment an operation runs:
//
//   Direct     every value is read from and written to the server at once;
//              the caches stay empty, and a new object is made on the
//              server when it is made here;
//   ByRecord   the fetch list (keys, record id, class id) is read when the
//              object is made, other values on demand, and kept; changed
//              values are kept until SaveNow writes them in one request.
//              An object made from an iterator's row takes every value
//              from the row, which then stands for the reads on demand
//              until the connection writes the object (or anything it
//              cannot name): its values outside the fetch list are then
//              read again;
//   Batch      as ByRecord, but a transaction's commit writes them.
//
// A value set to null in a buffering mode stays null until it is written:
// a cached null otherwise means "not read yet" and is read again.
//
// The conversions between framework values and the client API's records,
// the comparison of framework values and the renaming of a condition's
// fields are static members (VantObjectConversion.cpp,
// VantObjectComparison.cpp).
//
// While the connection's Logging is "All" the object writes what it does to
// "ZTXVantAdapterDebugObject.txt" beside the deliverable.
#ifndef VANTADAPTER_SRC_VANTOBJECT_H_
#define VANTADAPTER_SRC_VANTOBJECT_H_

#include <map>
#include <vector>

#include "BoolVector.h"
#include "KCCondition.h"
#include "NXApiTypes.h"
#include "VantChangeLog.h"
#include "VantObjectCache.h"
#include "VantObjectRegistry.h"
#include "WinTypes.h"
#include "ZTXData.h"
#include "ZTXObject.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class VantAttribute;
class VantClass;
class VantConnection;
class VantTransaction;
class ZTXForeignKey;

class VantObject : public ZTXInternalObject {
  public:
    // With a null handle a new object; otherwise the server object behind
    // the handle, which the object takes over.  Failures to read go to the
    // global error list; the object is usable all the same.
    VantObject(VantClass& objectClass, NXOBJHDL_HDLS* handle);
    // A cursor's current row as an object is made from it: the cursor, the
    // class it was opened on, the row's values when they were read already
    // (else null), and whether the cursor reads the class's row list, opened
    // at `mark` of the connection's changes, rather than its fetch list.
    struct CursorRow {
        NXCURHDL_HDLS* cursor;
        const VantClass& cursorClass;
        const RecordInfo* values;
        bool wholeRows;
        VantChangeLog::Mark mark;
    };
    // The object of a cursor's current row; it holds no handle afterwards.
    VantObject(VantClass& objectClass, const CursorRow& row);
    ~VantObject() override;

    bool vIsNew() const override;
    bool vIsModified() const override;
    bool vIsReadable() const override { return true; }
    bool vIsWritable() const override;

    // A name or number the class does not have gives an empty value and
    // 3071 on the global error list.
    ZTXData vGetData(const ZTXString& attribute, unsigned first, unsigned count) const override;
    ZTXData vGetData(unsigned attribute, unsigned first, unsigned count) const override;
    using ZTXInternalObject::vSetData;
    // 3071 for a number the class does not have, warning 3036 for an
    // attribute that cannot be written, message 7010 for a value its type
    // cannot take.
    ZTXStatus vSetData(unsigned attribute, const ZTXData& value) override;
    using ZTXInternalObject::vGetCount;
    // The number of elements of a vector attribute; 0 for any other
    // attribute and for an object the server does not have.
    unsigned vGetCount(unsigned attribute) const override;
    using ZTXInternalObject::vGetVectorData;
    // An element of the vector's element class found by key (not only
    // among this object's elements); an empty object with 3071 (no vector)
    // or 3021 (not found) on the global error list.
    ZTXObject vGetVectorData(unsigned attribute, unsigned keyNo,
                             const std::vector<ZTXData>& keyValues) override;
    using ZTXInternalObject::vAddVectorData;
    // Links an element to this object: through a new link object for an NN
    // vector, by pointing the element's reference here otherwise.  3071 for
    // no vector, 3027 for an empty element or one of a foreign class.  The
    // position is not used.
    ZTXStatus vAddVectorData(unsigned attribute, const ZTXObject& element, int position) override;
    using ZTXInternalObject::vDelVectorData;
    // Deletes the element object found by key (also for an NN vector).
    ZTXStatus vDelVectorData(unsigned attribute, unsigned keyNo,
                             const std::vector<ZTXData>& keyValues) override;
    // Removes the element at a position, or every element for -1: an NN
    // vector's link, a one-to-many vector's element object.  3042 outside
    // a transaction, 3021 for an object the server does not have, 3071 for
    // no vector, 3037 with the server's code when the removal fails.
    ZTXStatus vDelVectorData(unsigned attribute, int position) override;
    // The object the foreign key's reference points to (this object when
    // it points to itself); kept until the reference changes, except in
    // Direct mode, where it is looked up each time.  A reference set to a
    // condition gives the object the condition selects.  An empty object
    // when none, and, with 3071 on the global error list, for a foreign
    // key the class does not have.
    ZTXObject GetForeignObject(unsigned foreignKey) override;
    using ZTXInternalObject::vSetForeignKey;
    // Points a reference to the object a condition text selects.
    ZTXStatus vSetForeignKey(unsigned foreignKey, const ZTXString& condition) override;
    // Points a reference to an object, which need not have a record id yet.
    ZTXStatus vSetForeignKey(unsigned foreignKey, const ZTXObject& target) override;
    // Drops one reference; when only references that the object's own
    // foreign-object cache holds on it would remain, drops those too.
    ULONG DeleteRef() override;
    // Saves the object's changes as the buffering mode says and queues it
    // in the current transaction's batch; success without a word when
    // nothing changed, 3042 outside a transaction.
    ZTXStatus vSave() override;
    // Deletes the object in the current transaction (3042 outside one); an
    // object never written only leaves the batch (3037 when it is not
    // there).  Afterwards the object has no record id and counts as new.
    ZTXStatus vDelete() override;

    LONG GetRecordID() const { return recordId_; }
    VantClass& GetVantClass() const;
    bool IsSaved() const { return saved_; }
    // Set by a successful save; cleared when a batch sends the object.
    void SetSaved(bool saved) { saved_ = saved; }
    // The attributes changed since the object was last written; empty
    // while none ever was.
    const BoolVector& GetModifiedFlags() const { return modified_; }
    // Whether the object has `keyValues` for key `keyNo`: key 0 ("ID") its
    // record id, key 1 ("Primary") the values of the key's attributes in
    // order (fewer values compare fewer attributes).  False for another key.
    bool Match(unsigned keyNo, const std::vector<ZTXData>& keyValues) const;

    // The batch's side of a commit.  MakeOnServer makes the server object of
    // a new object in `trn` and takes its record id, so that the values sent
    // after it write over that object and references to it go by its id;
    // false, the object unchanged, when the server made none.  FindOnServer
    // takes the record id of the object that the key condition finds in
    // `trn`; Found takes one that the batch found for it.  Stored says that
    // a commit kept what was sent of the object; Unmade that the server
    // object made or found for it went with a transaction that did not
    // commit.
    bool MakeOnServer(NXTRNHDL_HDLS* trn);
    void FindOnServer(NXTRNHDL_HDLS* trn);
    void Found(LONG recordId) { SetID(recordId); }
    void Stored() { modified_.Reset(); }
    void Unmade();

    // Makes sure the object holds a handle of its own; whether it does.
    bool GetObjectHandle() const;
    // Releases the handle, if any.
    void ReleaseHandle();

    // Writes a new or changed object to the server at once: a link object
    // as its link, any other object's changed values in one request.
    ZTXStatus SaveNow();
    // Writes one value to the server at once.
    ZTXStatus SetValueNow(const VantAttribute& attribute, const ZTXData& value) const;

    // The native condition text that selects this object: its record id,
    // else the values of its class's primary key, a reference written as
    // the condition of what it points to.  `context` (may be null) is the
    // class the condition is used in: a key field that the context does not
    // have is named through the object's class ("[Class].field").  The text
    // made first for a context is kept for the object's life.
    const ZTXString& AsCondition(const VantClass* context) const;
    // The same condition as a new client-API handle, made from the key's
    // values where no text needs to be parsed; null when it cannot be made.
    NXCONDITION_HDLS* NewCondition(const VantClass* context) const;
    // The same condition as readable text.
    ZTXString AsReadableCondition(const VantClass* context) const;
    // The condition that a reference given as a text is, whole: cut to the
    // framework's usual length it would select other objects, or none.
    static ZTXString ReferenceText(const ZTXData& value);
    // The value a reference attribute, or an end of a link object,
    // contributes: the object or condition set for it, else its own value.
    // The empty value for any other attribute.
    ZTXData GetFkData(const VantAttribute& attribute) const;
    // The object of this adapter that GetFkData gives, without making a
    // framework value where the reference holds it; null for none.
    const VantObject* TargetOf(const VantAttribute& attribute) const;
    // The value of the attribute numbered so as vGetData gives it, where the
    // value cache holds it and no request is needed; null otherwise.
    const ZTXData* HeldValue(unsigned attribute) const;

    // Fills `field` with `value` as the client-API type already set in the
    // field.  For a reference (type 11) an object without record id, or a
    // string, becomes a condition (type 12) whose new handle the field holds
    // and the caller hands on or releases; `target` is the class referred
    // to (may be null).  A text or blob in the field points into `value`.
    // A null or empty value becomes a null field; a date or time the field
    // cannot hold is refused with a status.
    static ZTXStatus ConvertDataToRecordField(const ZTXData& value, RecordField& field,
                                              const VantClass* target);
    // The object's value of `attribute` as a field of the attribute's type;
    // `value` receives the value that the field's text or blob points into.
    ZTXStatus ConvertDataToRecordField(const VantAttribute& attribute, RecordField& field,
                                       ZTXData& value) const;
    // The framework value of a field.  Always success.
    static ZTXStatus ConvertRecordFieldToData(const RecordField& field, ZTXData& value);
    // Whether two framework values are the same for matching objects by
    // key.
    static bool CompareZTXData(const ZTXData& a, const ZTXData& b);
    // Prefixes the field name of `condition` and of every condition nested
    // in it with `prefix`, so that it reads through a reference.
    static ZTXStatus InsertFieldNameInCondition(const ZTXString& prefix, KCCondition& condition);

  private:
    // Lists the object's foreign-object cache with its connection.
    void Listed();
    const VantConnection* Connection() const;
    VantTransaction* CurrentTransaction() const;
    // Whether the connection of the object's class writes values as they
    // are set (Direct mode, but for a link object), and whether this object
    // does: one with no server object yet keeps its values, as in the
    // other modes, until a save in a transaction makes it.
    bool InDirectMode() const;
    bool IsDirect() const;
    // Whether the object's traces are written.
    bool Traces() const;
    // Writes a line; callers ask Traces first, so that no text is made for
    // nothing.
    void Trace(const ZTXString& line) const;
    // "Class(0x...)": how trace lines name this object.
    ZTXString TraceName() const;
    ZTXString TraceValue(const ZTXData& value) const;
    // The status of a client-API code: success for 0, else framework code
    // `ztxCode` with the client's code and text.
    ZTXStatus Failure(unsigned line, int code, int ztxCode) const;
    // The status of a read of object `recordId` that the client API refused
    // with `code`: framework code 3021 with the client's code and text, and
    // the contexts "Class", "ID" and, for one attribute read, "Attribute".
    ZTXStatus ReadFailure(unsigned line, int code, LONG recordId,
                          const VantAttribute* attribute) const;
    // The refusal, as framework code `ztxCode`, to write a stored object
    // that the connection's transaction cannot open: the object is not in
    // it (a deletion there took it), or the connection broke.
    ZTXStatus NotInTransaction(unsigned line, int ztxCode) const;

    // How the fields an object is made from are laid out: the class's fetch
    // list, or its row list taken whole or for the fetch list's fields
    // alone.
    enum class Layout { kFetchList, kWholeRow, kRowKeys };
    // Rebuilds the caches from the fields' values (null: none, as for a new
    // object) and takes the record id.  In Direct mode an object without
    // record id or handle is made on the server.
    void InitObject(const RecordField* fields, ULONG fieldCount, LONG recordId,
                    Layout layout = Layout::kFetchList);
    // Builds the value and foreign-object caches from the fields' values
    // (null: every value unread), tracing the values found.
    void FillCaches(const RecordField* fields, ULONG fieldCount, Layout layout, bool traces) const;
    // Whether the values taken from a whole row stand for the server's.
    // When the connection wrote the object after the row was read, the
    // values outside the fetch list that were not changed here are
    // forgotten, to be read again, and the row no longer counts.
    bool RowStands() const;
    void ForgetRow() const;
    // Builds the caches of an object made in Direct mode, when a buffering
    // mode first needs them, so that no value set there is dropped.
    void PrepareCaches() const;
    void SetID(LONG recordId);
    // The record id as the cached value of the attribute "id".
    void MirrorID() const;
    // Tells the connection's change log that this object was written.
    void NoteWrite() const;
    void SetModified(unsigned attribute);
    bool IsModified(unsigned attribute) const;
    // Reads, in one request, the cached values that are still unread: of
    // every attribute, or of the writable ones.
    void SynchronizeCacheData(bool all);
    // Reads the fetch list of the object `recordId` through the handle into
    // `fields`; a failure goes to the global error list and leaves `fields`
    // null.
    void ReadFetchList(const RecordField*& fields, LONG recordId) const;
    // Tags `handle`, opened in `trn`, with this object and holds it.
    void Hold(NXOBJHDL_HDLS* handle, NXTRNHDL_HDLS* trn) const;
    // Makes the object on the server, in the current transaction, and holds
    // its handle; its record id, or -1 (the reason on the global error list).
    LONG CreateServerObject();
    ZTXStatus SaveLink();
    ZTXStatus SaveValues();
    // Where a reference is written at once as a condition (`field` of
    // `attribute`), whether the condition finds an object.  The server
    // would write a condition that finds none as no object and only warn;
    // the refusal says which class and condition found nothing, so that
    // the write is refused as a batch refuses it.
    ZTXStatus FindsTarget(const VantAttribute& attribute, const RecordField& field) const;

    // The vector attribute numbered so and its element class; null for
    // another attribute, and for a vector whose element class the
    // connection has not loaded.
    const VantAttribute* VectorAt(unsigned attribute, VantClass*& elementClass) const;
    // Lets the current transaction write what it holds of this object's
    // class and the element class before either is read.
    void FlushForVector(const VantClass& elementClass) const;
    // At most `count` elements from position `first` on, as a vector value.
    ZTXData VectorElements(unsigned attribute, unsigned first, unsigned count) const;
    ZTXStatus AddLink(const VantAttribute& vector, const ZTXObject& owner,
                      const ZTXObject& element) const;
    ZTXStatus AddChild(const VantAttribute& vector, const ZTXObject& owner,
                       const VantObject& element) const;

    VantAttribute* AttributeAt(unsigned attribute) const;
    // The foreign key numbered so and its attribute; null for a number the
    // class does not have.
    const VantAttribute* ForeignKeyAttribute(unsigned foreignKey, const ZTXForeignKey*& key) const;
    // The number of the foreign key of a reference attribute; -1 when it
    // has none.
    int ForeignKeyOf(const VantAttribute& attribute) const;
    // The cache entries, null when the caches do not hold one (Direct mode).
    ZTXData* CachedValue(unsigned attribute) const;
    VantObjectCache::Target* CachedTarget(int foreignKey) const;
    // The term of a key attribute in AsCondition, the attribute named as
    // `name` there.
    KCCondition KeyTerm(const VantAttribute& attribute, const ZTXString& name) const;

    mutable std::map<const VantClass*, ZTXString> conditions_;
    mutable VantObjectCache cache_;
    BoolVector modified_;
    mutable NXOBJHDL_HDLS* handle_ = nullptr;
    mutable NXTRNHDL_HDLS* handleTrn_ = nullptr;
    LONG recordId_ = -1;
    // Set while the caches hold a whole row read at rowMark_.
    mutable bool wholeRow_ = false;
    VantChangeLog::Mark rowMark_ = 0;
    ULONG setCount_ = 0;
    bool saved_ = false;
    // Set while AsCondition builds a text, so that keys that refer to each
    // other cannot make it build for ever.
    mutable bool buildingCondition_ = false;
    // Last, so that the object leaves its connection's list before its
    // caches go.
    VantObjectRegistry::Entry listing_{cache_};
};

#endif  // VANTADAPTER_SRC_VANTOBJECT_H_
