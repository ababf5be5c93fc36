// VantClass: the first deliverable's framework class, one class (table) of
// the server's schema.
//
// The connection makes one for every class of the schema it shows and
// reads each once (InitializeFields): one attribute per field of the class,
// inherited fields first, then the two pseudo attributes; the key "ID"
// (field "id") and, when the class has a primary index, the key "Primary"
// over its fields; its place under its base class.  Then the connection
// gives each class a foreign key per reference field (InitializeForeignKeys)
// and raises levels pass by pass (AdjustLevel): a class that refers to
// another stands at least one level above it, so that a batch writes the
// objects referred to first.  The hidden classes of NN links are made by
// the connection too (InitNNClass).
//
// A class refers to the classes of its connection by name; a class the
// connection has not loaded (hidden, or unknown to the server) is treated
// as absent, with a warning on the global error list where that costs the
// class a foreign key or a link class.
#ifndef VANTADAPTER_SRC_VANTCLASS_H_
#define VANTADAPTER_SRC_VANTCLASS_H_

#include <iosfwd>
#include <memory>
#include <vector>

#include "NXApiTypes.h"
#include "ZTXClass.h"
#include "ZTXData.h"
#include "ZTXKey.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class VantAttribute;
class VantConnection;
class VantObject;
class VantTransaction;

class VantClass : public ZTXClass {
  public:
    // Access flags.
    enum Access : int {
        kReadable = 1,
        kWritable = 2,
        kAbstract = 4,
    };

    // Asks the server for the class's id; -1 when it does not know the
    // name.
    VantClass(VantConnection& connection, const ZTXString& name);
    ~VantClass() override;

    // Reads the class from the schema; nothing for a class the server does
    // not know.  Always success.
    ZTXStatus InitializeFields();
    // A foreign key "FK_<field>" for each reference field, to the key "ID"
    // of the class referred to.  A field that names a class the connection
    // has not loaded gets none, with a warning on the global error list.
    // Always success.
    ZTXStatus InitializeForeignKeys();
    // One pass of the level computation; whether the level changed.
    bool AdjustLevel();
    // Makes this class, freshly made for the link name of `linkField`, the
    // hidden class of that NN link: its two link fields, no keys, not
    // readable, a level above both classes it links.  Fails, leaving the
    // class unusable, when the link names a class or field the connection
    // has not loaded.
    ZTXStatus InitNNClass(const FieldInfo& linkField);

    int GetClassID() const { return classId_; }
    const ZTXString& GetTableName() const { return tableName_; }
    VantClass* GetBaseClass() const { return base_; }
    const std::vector<VantClass*>& GetDescendents() const { return descendents_; }
    unsigned GetNbVantAttribute() const { return static_cast<unsigned>(attributes_.size()); }
    VantAttribute* GetVantAttribute(unsigned index) const;
    // The order of the attribute "id", which mirrors an object's record id;
    // -1 when the class has none.
    int GetIdOrder() const { return idOrder_; }
    // The attributes of the primary index, in attribute order.
    const std::vector<VantAttribute*>& GetKeyAttributes() const { return keyAttributes_; }
    // The condition of the key "Primary" for `keyValues`, a new handle;
    // null, with the reason on the global error list, when it cannot be
    // made.
    NXCONDITION_HDLS* PrimaryCondition(const std::vector<ZTXData>& keyValues) const;
    // Whether the primary index is made of texts and whole numbers only,
    // whose values read back exactly as they were set.
    bool HasPlainKey() const { return plainKey_; }
    // The names of the fields read with every object, and their number;
    // the texts are this class's own.
    const NXChar* const* GetFetchList() const { return fetchList_.data(); }
    unsigned GetFetchCount() const { return static_cast<unsigned>(fetchList_.size()); }
    // The names of the fields whose values an object keeps, in the order of
    // their value ordinals, and their number: what a row must carry for an
    // object made from it to need no further read.
    const NXChar* const* GetRowList() const { return rowList_.data(); }
    unsigned GetRowCount() const { return static_cast<unsigned>(rowList_.size()); }

    // Whether `other` is this class (with `includeSelf`) or one of its
    // bases.
    bool IsDescendentOf(const VantClass* other, bool includeSelf) const;
    // This class or the descendent of it whose class id is `classId`, as the
    // connection's hierarchy lists them; null for none.
    VantClass* FindLoaded(int classId);
    // The class of the highest level among this class and its descendents,
    // the first met on equal levels (this class before its descendents).
    const VantClass* GetMaxLevelDescendent() const;

    // The client-API condition of a condition text, which the caller hands
    // on or releases; null for the empty text.  Null too, with the reason
    // in `refused`, for a text that does not parse (7001) or that compares
    // a name which is no attribute of the class (7060): the condition
    // language would take that name for a text, and the condition would
    // select something else than was asked.
    NXCONDITION_HDLS* MakeCondition(const ZTXString& text, ZTXStatus& refused) const;

    // A new object that the caller owns, found by key: key 0 ("ID") by the
    // record id the first value gives, key 1 ("Primary") by the values of
    // its attributes in order (fewer values compare fewer attributes).  The
    // object is of its own class, a descendent of this one perhaps.  Null
    // when nothing of this class or its descendents is found, for another
    // key number, and, with the reason
    // on the global error list, for more values than the key has
    // attributes, a value that cannot be written as its attribute's, or an
    // object of a class the connection has not loaded.
    VantObject* FindObjectP(unsigned keyNo, const std::vector<ZTXData>& keyValues) const;

    // The condition that selects the object whose key has `values`: one
    // term per attribute of the key, "name = value" (texts, dates, times
    // and date-times quoted in '"', inner quotes doubled) or "name is Null",
    // joined by " AND ".  3024 when there are fewer values than attributes.
    static ZTXStatus ConditionFromKey(const ZTXKey& key, const std::vector<ZTXData>& values,
                                      ZTXString& condition);

    unsigned vGetLevel() const override { return level_; }
    ZTX::ClassType vGetType() override { return type_; }
    ZTX::ClassScope vGetScope() override { return kScope; }
    bool vIsReadable() const override { return (access_ & kReadable) != 0; }
    bool vIsWritable() const override { return (access_ & kWritable) != 0; }
    bool vIsAbstract() const override { return (access_ & kAbstract) != 0; }
    bool vIsDescendentOf(const ZTXClass* other, bool includeSelf) const override;
    // Link classes are written with their objects' links; they are not read
    // one by one.
    bool vHasIteratorSupport() const override { return type_ != ZTX::kLinkClass; }
    bool vHasPerformantCustomIteratorSupport() const override { return type_ != ZTX::kLinkClass; }
    bool vHasOrderBySupport() const override { return type_ != ZTX::kLinkClass; }
    bool vHasFilterSupport() const override { return type_ != ZTX::kLinkClass; }
    bool vHasFastCountSupport() const override { return type_ != ZTX::kLinkClass; }
    bool vHasDeltaSupport() const override { return type_ != ZTX::kLinkClass; }
    void vDump(std::ostream& out, bool deep) const override;
    // The server knows the class, or it is virtual.
    bool vIsValid() const override;
    // The changed objects of the class that the delta holds
    // (VantDeltaIterator); the condition, order and fetch size play no
    // part.  An empty iterator, with the reason on the global error list,
    // when the delta could not be set up, and for a link class (3054).
    ZTXIterator vGetIterator(ZTXDelta& delta, const ZTXString& condition, const ZTXString& orderBy,
                             unsigned fetchSize) override;
    // The condition of ConditionFromKey; when it fails, the empty text and
    // the failure on the global error list.
    ZTXString vConditionFromKey(const ZTXKey& key, const std::vector<ZTXData>& values) override;
    // A new object of the class, not stored.
    ZTXObject vNewObject() override;
    // The object FindObjectP finds, or an empty object; a link class's
    // objects are not read one by one (3054 on the global error list).
    ZTXObject vGetObject(unsigned keyNo, const std::vector<ZTXData>& keyValues) override;
    // The object a condition text selects (the first when several do), of
    // its own class; an empty object when none does, and, with the reason
    // on the global error list, for a text that MakeCondition refuses or
    // that is empty.
    ZTXObject vGetObject(const ZTXString& condition) override;
    // The number of objects of the class and its descendents that match the
    // condition (all for an empty text); -1 for a link class, and, with the
    // reason on the global error list, for a condition that MakeCondition
    // or the server (3020) refuses or that finds no memory to be held in.
    int vGetCount(const ZTXString& condition) const override;
    // Deletes the object found by key in the current transaction: 3042
    // outside one, 3055 for a link class, 3037 when nothing is found, the
    // connection's failure when the lookup met one.
    ZTXStatus vDeleteObject(unsigned keyNo, const std::vector<ZTXData>& keyValues) override;
    // Deletes every object that matches the condition (every object of the
    // class for an empty text) in the current transaction: 3042 outside
    // one, 3055 for a link class, the reason MakeCondition gives (nothing
    // deleted) for a text it refuses, 3037 with the server's code for a
    // refusal of the server.
    ZTXStatus vDeleteObjects(const ZTXString& condition) override;
    // A VantIterator; an empty iterator, with 3054 on the global error
    // list, for a link class.
    ZTXIterator vGetIterator(const ZTXString& condition, const ZTXString& orderBy,
                             unsigned fetchSize) override;
    // The objects that the key's value sets select, in the order the
    // server gives them.  An empty iterator, the reason on the global error
    // list, for a link class (3054), a key the class does not have (3071) or
    // a set of fewer values than the key has attributes (3024); and for no
    // sets at all, which select nothing.
    ZTXIterator vGetIterator(unsigned keyNo, const std::vector<std::vector<ZTXData>>& keyValueSets,
                             unsigned fetchSize) override;
    using ZTXClass::vGetIterator;

  private:
    static constexpr ZTX::ClassScope kScope = ZTX::ClassScope(3);

    void InitClass();
    // Appends an attribute and hands it to the framework.
    VantAttribute* Adopt(std::unique_ptr<VantAttribute> attribute);
    // The class of the connection named `name`; null when the connection
    // has not loaded it.
    VantClass* LoadedClass(const ZTXString& name) const;
    // The object of its own class behind a handle that a lookup in this
    // class gave, which it takes over; null, with a warning on the global
    // error list, for a class the connection has not loaded.
    VantObject* ObjectOf(NXOBJHDL_HDLS* handle) const;
    // The connection's current transaction, null when there is none.
    VantTransaction* CurrentTransaction() const;
    // The term of one attribute of the key "Primary" for `value`.
    NXCONDITION_HDLS* KeyTerm(const VantAttribute& attribute, const ZTXData& value) const;
    // A warning on the global error list.
    void Warn(unsigned line, LONG message, const ZTXString& attribute,
              const ZTXString& target) const;

    int classId_ = -1;
    ZTX::ClassType type_ = ZTX::kRegularClass;
    ZTXString tableName_;
    std::vector<std::unique_ptr<VantAttribute>> attributes_;
    std::vector<VantAttribute*> keyAttributes_;
    bool plainKey_ = false;
    unsigned level_ = 0;
    int access_ = kReadable | kWritable;
    std::vector<ZTXString> fetchNames_;
    std::vector<const NXChar*> fetchList_;
    std::vector<const NXChar*> rowList_;
    int idOrder_ = -1;
    VantClass* base_ = nullptr;
    // Whether the base lists this class among its descendents.
    bool listedByBase_ = false;
    std::vector<VantClass*> descendents_;
};

#endif  // VANTADAPTER_SRC_VANTCLASS_H_
