// ZTXObject and ZTXInternalObject: framework objects.
//
// An adapter implements its objects as ZTXInternalObject; the framework and
// its users hold them through ZTXObject handles.  The object keeps its own
// reference count: a handle holds one reference, and the handle that drops
// the count to 0 deletes the object through its virtual destructor.  An
// object is created without references; NewObject gives the first handle.
//
// The operations by attribute name look the name up in the object's class
// and go on by number; a name the class does not have gives status 3071
// (or, for the readings, an empty value and 3071 on the global error list).
// Operations an adapter does not offer answer 3011.
#ifndef PLATFORM_ZTX_MODEL_ZTXOBJECT_H_
#define PLATFORM_ZTX_MODEL_ZTXOBJECT_H_

#include <iosfwd>
#include <vector>

#include "KCSmartPtr.h"
#include "WinTypes.h"
#include "ZTXData.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTXClass;
class ZTXInternalObject;
class ZTXVector;

// Every element of a vector attribute.
inline constexpr unsigned kZTXAllElements = 4294967295u;

// A counted handle on a framework object; empty when it holds none.
class ZTX_API ZTXObject {
  public:
    ZTXObject() = default;
    ZTXObject(const ZTXObject& other);
    ZTXObject(ZTXObject&& other) noexcept;
    ZTXObject& operator=(const ZTXObject& other);
    ZTXObject& operator=(ZTXObject&& other) noexcept;
    ~ZTXObject();

    bool IsValid() const { return object_ != nullptr; }
    ZTXInternalObject* GetInternalP() const { return object_; }
    ZTXClass* GetClassP() const;

    // Takes one more reference on the object, which a DeleteRef of some
    // handle on it gives back.
    void AddRef();
    // Gives the handle's reference back and empties the handle.
    void DeleteRef();

    ZTXData GetData(unsigned attribute, unsigned first = 0, unsigned count = kZTXAllElements) const;
    ZTXData GetData(const ZTXString& attribute, unsigned first = 0,
                    unsigned count = kZTXAllElements) const;
    ZTXStatus SetData(unsigned attribute, const ZTXData& value);
    ZTXStatus SetData(const ZTXString& attribute, const ZTXData& value);
    unsigned GetCount(unsigned attribute) const;
    ZTXStatus Save();
    ZTXStatus Delete();
    ZTXStatus SetForeignKey(unsigned foreignKey, const ZTXObject& target);
    ZTXStatus SetForeignKey(unsigned foreignKey, const ZTXString& condition);
    ZTXStatus SetForeignKey(unsigned foreignKey, unsigned keyNo,
                            const std::vector<ZTXData>& values);
    ZTXObject GetForeignObject(unsigned foreignKey) const;

  private:
    friend class ZTXInternalObject;
    // A handle that takes a reference on `object`.
    explicit ZTXObject(ZTXInternalObject* object);

    ZTXInternalObject* object_ = nullptr;
};

// "Class(0x...)", or "NULL" for an empty handle.
ZTX_API std::ostream& operator<<(std::ostream& out, const ZTXObject& object);

class ZTX_API ZTXInternalObject {
  public:
    explicit ZTXInternalObject(ZTXClass& objectClass);
    virtual ~ZTXInternalObject();
    ZTXInternalObject(const ZTXInternalObject&) = delete;
    ZTXInternalObject& operator=(const ZTXInternalObject&) = delete;

    virtual bool vIsValid() const;
    virtual bool vIsNew() const;
    virtual bool vIsModified() const;
    virtual bool vIsReadable() const;
    virtual bool vIsWritable() const;
    virtual ZTXStatus vDelete();
    virtual ZTXStatus vSave();
    virtual ZTXStatus vDeepLoad(ZTXVector& objects);
    virtual ZTXStatus vDeepLoad();
    virtual unsigned vGetCount(const ZTXString& attribute) const;
    virtual unsigned vGetCount(unsigned attribute) const;
    virtual ZTXData vGetData(const ZTXString& attribute, unsigned first, unsigned count) const;
    virtual ZTXData vGetData(unsigned attribute, unsigned first, unsigned count) const;
    virtual ZTXStatus vSetData(const ZTXString& attribute, const ZTXData& value);
    virtual ZTXStatus vSetData(unsigned attribute, const ZTXData& value);
    virtual ZTXObject vGetVectorData(const ZTXString& attribute, unsigned keyNo,
                                     const std::vector<ZTXData>& keyValues);
    virtual ZTXObject vGetVectorData(unsigned attribute, unsigned keyNo,
                                     const std::vector<ZTXData>& keyValues);
    virtual ZTXStatus vAddVectorData(const ZTXString& attribute, const ZTXObject& element,
                                     int position);
    virtual ZTXStatus vAddVectorData(unsigned attribute, const ZTXObject& element, int position);
    virtual ZTXStatus vDelVectorData(const ZTXString& attribute, unsigned keyNo,
                                     const std::vector<ZTXData>& keyValues);
    virtual ZTXStatus vDelVectorData(unsigned attribute, unsigned keyNo,
                                     const std::vector<ZTXData>& keyValues);
    virtual ZTXStatus vDelVectorData(const ZTXString& attribute, int position);
    virtual ZTXStatus vDelVectorData(unsigned attribute, int position);
    virtual ZTXStatus vSetForeignKey(unsigned foreignKey, const ZTXString& condition);
    virtual ZTXStatus vSetForeignKey(unsigned foreignKey, const ZTXObject& target);
    // Finds the target in the foreign key's target class (GetObject with
    // the key and the values) and goes on with the object; 3021 when the
    // class has no such object.
    virtual ZTXStatus vSetForeignKey(unsigned foreignKey, unsigned keyNo,
                                     const std::vector<ZTXData>& keyValues);
    virtual ZTXObject GetForeignObject(unsigned foreignKey);
    // Drops one reference and returns the count left; the handle that sees
    // 0 deletes the object.
    virtual ULONG DeleteRef();

    ULONG AddRef();
    ULONG GetRefCount() const;
    // A new counted handle on this object.
    ZTXObject NewObject();
    ZTXClass* GetClassP() const { return class_.get(); }

    // The values of the foreign key's attributes, in its order, into
    // `values` (replacing what it held).  3071 for a foreign key the class
    // does not have.
    ZTXStatus GetForeignKey(unsigned foreignKey, std::vector<ZTXData>& values) const;

  protected:
    // For objects of the framework's own that may have no class.
    explicit ZTXInternalObject(ZTXClass* objectClass);

    // Set while the object drops references it holds on itself.
    bool IsReleasing() const { return releasing_; }
    void SetReleasing(bool releasing) { releasing_ = releasing; }

  private:
    // The order of the attribute named in the object's class, or -1.
    int OrderOf(const ZTXString& attribute) const;

    mutable LONG count_ = 0;
    KCSmartPtr<ZTXClass> class_;
    bool releasing_ = false;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXOBJECT_H_
