// D4Class: the framework class of one business-object class of a manager.
//
// The metadata reader makes it through its manager and gives it its
// attributes, its native (table) name and its Java package.  The class
// keeps its attributes by value, in the order the reader adds them; an
// attribute's position is its index.
//
// When the manager registers its classes, each class hands its attributes
// to the framework and takes the manager's operations that yield its
// objects: a list operation makes it iterable, each show operation gives
// it a framework key over the attributes its operands name.  A class's
// level is its distance from a class that an operation reaches; a class
// that nothing reaches has no level and cannot be iterated.
#ifndef D4ADAPTER_SRC_D4CLASS_H_
#define D4ADAPTER_SRC_D4CLASS_H_

#include <iosfwd>
#include <map>
#include <memory>
#include <vector>

#include "ComGuid.h"
#include "D4Attribute.h"
#include "D4Util.h"
#include "ZTXClass.h"
#include "ZTXDelta.h"
#include "ZTXNoCase.h"
#include "ZTXTypes.h"

class D4Manager;
class D4Operation;
class ZTXConnection;

class D4Class : public ZTXClass {
  public:
    // No level: the class is not reached from any operation.
    static constexpr unsigned kNoLevel = ~0u;
    // The type of a class without level: the framework cannot iterate it.
    static constexpr ZTX::ClassType kNotIterable = ZTX::ClassType(8);

    D4Class(ZTXConnection& connection, D4Manager& manager, const ZTXString& name);
    ~D4Class() override;

    unsigned vGetLevel() const override { return level_; }
    ZTX::ClassType vGetType() override;
    bool vIsWritable() const override { return true; }
    bool vHasIteratorSupport() const override { return listOperation_ != nullptr; }
    bool vHasFilterSupport() const override { return true; }
    bool vHasDeltaSupport() const override;
    ZTXString vMergeConditions(const ZTXString& first, const ZTXString& second) const override;
    ZTXString vConditionFromKey(const ZTXKey& key, const std::vector<ZTXData>& values) override;
    // The class, its attributes and the operations it takes.
    void vDump(std::ostream& out, bool deep) const override;
    bool vIsValid() const override { return true; }
    // A new business object of the class, not yet saved.
    ZTXObject vNewObject() override;
    using ZTXClass::vGetObject;
    // The one object whose key `keyNo` holds `keyValues`.
    ZTXObject vGetObject(unsigned keyNo, const std::vector<ZTXData>& keyValues) override;
    // A list, a show or a net list: the operation a condition chooses.
    ZTXIterator vGetIterator(const ZTXString& condition, const ZTXString& orderBy,
                             unsigned fetchSize) override;
    ZTXIterator vGetIterator(unsigned keyNo, const std::vector<std::vector<ZTXData>>& keyValueSets,
                             unsigned fetchSize) override;
    ZTXIterator vGetIterator(ZTXDelta& delta, const ZTXString& condition, const ZTXString& orderBy,
                             unsigned fetchSize) override;

    D4Manager& GetManager() const { return manager_; }
    const ZTXString& GetNativeName() const { return nativeName_; }
    void SetNativeName(const ZTXString& nativeName) { nativeName_ = nativeName; }
    const ZTXString& GetPackageName() const { return *packageName_; }
    // The classes of a manager share its packages' names.
    void SetPackageName(const ZTXString& packageName);
    // The package without the layer's own prefix ("unknown" when there is
    // none), ".", and the framework name.
    ZTXString GetFormalName() const;
    static ZTXString FormalName(const ZTXString& package, const ZTXString& name);
    // The framework name after its last ".": once the connection has given
    // the class its formal name, the class's own name.
    ZTXString GetBaseName() const;

    // The COM class of the class's objects; the null GUID until the type
    // library gives one.
    const GUID& GetCLSID() const { return clsid_; }
    void SetCLSID(const GUID& clsid) { clsid_ = clsid; }

    // Makes room for `count` attributes in all.
    void ReserveAttributes(unsigned count) { attributes_.reserve(count); }
    // Appends an attribute whose index is the number of attributes so far.
    D4Attribute* NewAttribute(const ZTXString& name);
    // The last attribute of that name, letter case aside; null when the
    // class has none.
    D4Attribute* GetAttribute(const ZTXString& name);
    D4Attribute* GetAttribute(unsigned index) { return attributes_[index].get(); }
    const D4Attribute* GetAttribute(unsigned index) const { return attributes_[index].get(); }
    unsigned GetNbAttribute() const { return static_cast<unsigned>(attributes_.size()); }
    // The last attribute of that native name, letter case aside; null for
    // a native name that no attribute has, the empty one included.
    D4Attribute* GetAttributeByNativeName(const ZTXString& nativeName);

    // Hands the attributes, with their framework types, to the framework.
    void Register();
    // The manager's operations that yield objects of this class.  The
    // first of each kind becomes the class's default.
    void ListOperation(D4Operation* operation);
    void ShowOperation(D4Operation* operation);
    void NetChangeOperation(D4Operation* operation);
    void ServiceOperation(D4Operation* operation);

    D4Operation* GetListOperation() const { return listOperation_; }
    D4Operation* GetShowOperation() const { return showOperation_; }
    D4Operation* GetNetChangeOperation() const { return netChangeOperation_; }
    // The show operation that made framework key `keyNo`; null for a key
    // that no show operation made.
    D4Operation* GetKeyOperation(unsigned keyNo) const;
    // The operation that a key's name chooses as a condition, or null.
    D4Operation* GetOperation(const ZTXKey& key);

    using DeltaType = ZTXDeltaObject::ZTXDeltaType;
    // Looks up, once, on the first business object it is given, the DISPIDs
    // of the attributes and of the methods that give a business object's
    // kind of change and previous image.  Raises the status of a failure.
    void GetDispatchInfo(IDispatch* businessObject);
    // A framework object over a business object; empty for none.  Raises
    // the status of a failure.
    ZTXObject NewObject(IDispatch* businessObject, bool isNew, DeltaType kind);
    // Whether an image of kind `kind` shows the element: the state after a
    // change hides deleted elements, the state before it inserted ones.
    bool IsCandidate(IDispatch* businessObject, DeltaType kind);
    // The kind of change a business object stands for.
    DeltaType GetDeltaType(IDispatch* businessObject);
    // The business object's image before its change; the object itself
    // when it stands for none.
    IDispatchPtr GetPrevious(IDispatch* businessObject);

  private:
    struct Choice;
    // The operation that a parsed condition names by its first pair
    // "methodName"; that pair is then removed.  False when the condition
    // names none.
    bool ChooseOperation(D4ParsedCondition& condition, bool netListAllowed, Choice& choice);
    // The changes within the period that the pairs give ("from", "to"),
    // of the objects within the ranges they give of the first key's
    // attributes, from the audit trail.  An empty iterator, said on the
    // global error list, for a pair it cannot take or without a start.
    ZTXIterator NetList(const ZTXData& start, const ZTXData& end,
                        const std::vector<std::pair<ZTXString, ZTXString>>& pairs);
    // The operation for key `keyNo`, or null.
    D4Operation* KeyOperation(unsigned keyNo);
    // The argument values of the key's values, each of its operand's type;
    // false, said on the global error list, when one does not convert.
    static bool KeyArguments(const D4Operation& operation, const ZTXKey& key,
                             const std::vector<ZTXData>& keyValues, std::vector<ZTXData>& values);
    ZTXObject ShowOfKey(D4Operation& operation, const ZTXKey& key,
                        const std::vector<ZTXData>& keyValues);
    // The one object the list of the key yields; empty when it yields
    // none, and 3068 when it yields more.
    ZTXObject OnlyObjectOfKey(D4Operation& operation, const ZTXKey& key,
                              const std::vector<ZTXData>& keyValues);
    // Levels from an operation that yields objects of this class.
    void ReachFrom(const D4Operation& operation);
    // Gives this class the level `level` unless it has one as small, and
    // the classes its references and vectors reach the levels after it.
    void ComputeLevels(unsigned level);

    unsigned level_ = kNoLevel;
    D4Manager& manager_;
    ZTXString nativeName_;
    const ZTXString* packageName_;
    GUID clsid_{};
    D4Operation* listOperation_ = nullptr;
    D4Operation* showOperation_ = nullptr;
    D4Operation* netChangeOperation_ = nullptr;
    // Each where it stays while others are added.  A class has a few
    // attributes, looked up by name when its operations and iterators are
    // made: a search of them costs less than maps of their names, which a
    // library of ten thousand classes of an attribute each would feel.
    std::vector<std::unique_ptr<D4Attribute>> attributes_;
    // keyOperations_[k] made framework key k.
    std::vector<D4Operation*> keyOperations_;
    bool dispatchInfo_ = false;
    DISPID getAttributeId_ = -1;
    DISPID getActionTypeId_ = -1;
    DISPID getPreviousId_ = -1;
};

#endif  // D4ADAPTER_SRC_D4CLASS_H_
