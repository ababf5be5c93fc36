// D4Class: the framework class of one business-object class of a manager.
//
// The metadata reader makes it through its manager and gives it its
// attributes, its native (table) name and its Java package.  The class
// keeps its attributes by value, in the order the reader adds them; an
// attribute's position is its index.
#ifndef D4ADAPTER_SRC_D4CLASS_H_
#define D4ADAPTER_SRC_D4CLASS_H_

#include <deque>
#include <map>

#include "ComGuid.h"
#include "D4Attribute.h"
#include "ZTXClass.h"
#include "ZTXNoCase.h"
#include "ZTXTypes.h"

class D4Manager;
class ZTXConnection;

class D4Class : public ZTXClass {
  public:
    // No level: the class is not reached from any operation.
    static constexpr unsigned kNoLevel = ~0u;

    D4Class(ZTXConnection& connection, D4Manager& manager, const ZTXString& name);
    ~D4Class() override;

    unsigned vGetLevel() const override { return level_; }
    bool vIsWritable() const override { return writable_; }
    bool vIsValid() const override { return true; }

    D4Manager& GetManager() const { return manager_; }
    const ZTXString& GetNativeName() const { return nativeName_; }
    void SetNativeName(const ZTXString& nativeName) { nativeName_ = nativeName; }
    const ZTXString& GetPackageName() const { return packageName_; }
    void SetPackageName(const ZTXString& packageName) { packageName_ = packageName; }
    // The package without the layer's own prefix ("unknown" when there is
    // none), ".", and the framework name.
    ZTXString GetFormalName() const;

    // The COM class of the class's objects; the null GUID until the type
    // library gives one.
    const GUID& GetCLSID() const { return clsid_; }
    void SetCLSID(const GUID& clsid) { clsid_ = clsid; }

    // Appends an attribute whose index is the number of attributes so far.
    D4Attribute* NewAttribute(const ZTXString& name);
    // Letter case aside; null when the class has none of that name.
    D4Attribute* GetAttribute(const ZTXString& name);
    D4Attribute* GetAttribute(unsigned index) { return &attributes_[index]; }
    unsigned GetNbAttribute() const { return static_cast<unsigned>(attributes_.size()); }

  private:
    unsigned level_ = kNoLevel;
    D4Manager& manager_;
    ZTXString nativeName_;
    ZTXString packageName_;
    GUID clsid_{};
    const bool writable_ = true;
    // A deque, so that an attribute stays where it is while others are
    // added.
    std::deque<D4Attribute> attributes_;
    std::map<ZTXString, unsigned, ZTXNoCase> indices_;
};

#endif  // D4ADAPTER_SRC_D4CLASS_H_
