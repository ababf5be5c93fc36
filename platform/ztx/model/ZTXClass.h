// ZTXClass: a framework class, the base of every adapter's classes.
//
// The class keeps its name and connection, the attributes handed to it (in
// order; the adapter owns them), and the keys and foreign keys it makes
// from them.  It is counted: the connection that lists it holds one
// reference, and so does every object and iterator of it; the last Release
// deletes it.  A new class has no reference.
//
// The virtual operations are the adapter's to override; what the base does
// for one that an adapter keeps is listed in docs/framework.md.
#ifndef PLATFORM_ZTX_MODEL_ZTXCLASS_H_
#define PLATFORM_ZTX_MODEL_ZTXCLASS_H_

#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "WinTypes.h"
#include "ZTXCounted.h"
#include "ZTXData.h"
#include "ZTXIterator.h"
#include "ZTXKey.h"
#include "ZTXNoCase.h"
#include "ZTXObject.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTXAttribute;
class ZTXConnection;
class ZTXDelta;

class ZTX_API ZTXClass : public ZTXCounted {
  public:
    ZTXClass(ZTXConnection& connection, const ZTXString& name);
    ~ZTXClass() override;

    const ZTXString& GetName() const { return name_; }
    // Renames a class that no connection lists yet: an adapter may settle
    // its classes' names only once it knows them all.
    void SetName(const ZTXString& name) { name_ = name; }
    // Null once the class is disconnected, or its connection gave its
    // classes back.
    ZTXConnection* GetConnection() const { return connection_; }

    // Attributes.  A name that the class has already (letter case aside)
    // is refused with 3048.
    ZTXStatus AddAttribute(ZTXAttribute* attribute);
    unsigned GetNbAttribute() const { return static_cast<unsigned>(attributes_.size()); }
    ZTXAttribute* GetAttributeP(unsigned order) const;
    ZTXAttribute* GetAttributeP(const ZTXString& name) const;
    ZTXAttribute* GetAttribute(const ZTXString& name) const { return GetAttributeP(name); }
    // The order of the attribute named (letter case aside), or -1.
    int GetAttributeOrder(const ZTXString& name) const;

    // Keys, numbered in the order added.  3048 for a name the class has
    // already, 3071 for an attribute it does not have.
    ZTXStatus AddKey(const ZTXString& name, std::span<const ZTXString> attributeNames,
                     bool internal);
    ZTXStatus AddKey(const ZTXString& name, std::span<const unsigned> attributeOrders,
                     bool internal);
    unsigned GetNbKey() const { return static_cast<unsigned>(keys_.size()); }
    ZTXKey* GetKeyP(unsigned keyNo) const;
    ZTXKey* GetKeyP(const ZTXString& name) const;

    // Foreign keys, numbered in the order added.  3048 for a name the class
    // has already; 3071 for an attribute it does not have, a target without
    // that key, or a key of another number of attributes.
    ZTXStatus AddForeignKey(const ZTXString& name, ZTXClass* target, unsigned targetKey,
                            std::span<const unsigned> attributeOrders);
    unsigned GetNbForeignKey() const { return static_cast<unsigned>(foreignKeys_.size()); }
    ZTXForeignKey* GetForeignKeyP(unsigned foreignKeyNo) const;
    ZTXForeignKey* GetForeignKeyP(const ZTXString& name) const;

    // Leaves the connection: the connection no longer lists the class (and
    // drops its reference, which may delete a class nobody else holds).
    ZTXStatus Disconnect();

    // The framework's calls of the operations below.
    ZTXObject NewObject() { return vNewObject(); }
    ZTXObject GetObject(unsigned keyNo, const std::vector<ZTXData>& keyValues,
                        ZTX::SearchScope scope);
    ZTXObject GetObject(const ZTXString& condition) { return vGetObject(condition); }
    ZTXIterator GetIterator(const ZTXString& condition, const ZTXString& orderBy,
                            unsigned fetchSize) {
        return vGetIterator(condition, orderBy, fetchSize);
    }
    void Dump(std::ostream& out, bool deep) const { vDump(out, deep); }

    virtual unsigned vGetLevel() const;
    virtual ZTX::ClassType vGetType();
    virtual ZTX::ClassScope vGetScope();
    virtual bool vIsReadable() const;
    virtual bool vIsWritable() const;
    virtual bool vIsAbstract() const;
    virtual bool vIsDescendentOf(const ZTXClass* other, bool includeSelf) const;
    virtual bool vHasIteratorSupport() const;
    virtual bool vHasPerformantCustomIteratorSupport() const;
    virtual bool vHasOrderBySupport() const;
    virtual bool vHasNetChangeIteratorSupport() const;
    virtual bool vHasFilterSupport() const;
    virtual bool vHasFastCountSupport() const;
    virtual bool vIsInternalKeyAvailableOnNewObject() const;
    virtual bool vHasDeltaSupport() const;
    virtual ZTXStatus vAddVectorAttribute(const ZTXString& name, ZTXClass& elementClass);
    virtual ZTXString vMergeConditions(const ZTXString& first, const ZTXString& second) const;
    virtual int vGetCount(const ZTXString& condition) const;
    virtual void vDump(std::ostream& out, bool deep) const;
    virtual bool vIsValid() const;
    virtual ZTXObject vNewObject();
    virtual ZTXObject vGetObject(unsigned keyNo, const std::vector<ZTXData>& keyValues);
    virtual ZTXObject vGetObject(const ZTXString& condition);
    virtual ZTXStatus vDeleteObject(unsigned keyNo, const std::vector<ZTXData>& keyValues);
    virtual ZTXStatus vDeleteObjects(const ZTXString& condition);
    virtual ZTXIterator vGetIterator(const ZTXString& condition, const ZTXString& orderBy,
                                     unsigned fetchSize);
    // The objects of several keys: an iterator that gives, in order, the
    // object that vGetObject finds for each list of values, passing over
    // lists that find none.
    virtual ZTXIterator vGetIterator(unsigned keyNo,
                                     const std::vector<std::vector<ZTXData>>& keyValueSets,
                                     unsigned fetchSize);
    virtual ZTXIterator vGetIterator(ZTXDelta& delta, const ZTXString& condition,
                                     const ZTXString& orderBy, unsigned fetchSize);
    // A new object with the values of every attribute that `original` can
    // read and the new object can take.
    virtual ZTXObject vDuplicateObject(const ZTXObject& original);
    virtual ZTXStatus vFlushObjects();
    virtual ZTXString vConditionFromKey(const ZTXKey& key, const std::vector<ZTXData>& values);

  private:
    friend class ZTXConnection;

    ZTXStatus TakeKey(const ZTXString& name, std::vector<ZTXAttribute*> attributes, bool internal);

    ZTXConnection* connection_;
    ZTXString name_;
    std::vector<ZTXAttribute*> attributes_;
    std::map<ZTXString, int, ZTXNoCase> attributeOrders_;
    std::vector<std::unique_ptr<ZTXKey>> keys_;
    std::vector<std::unique_ptr<ZTXForeignKey>> foreignKeys_;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXCLASS_H_
