// ZTXKey and ZTXForeignKey: keys of a framework class.
//
// A key names attributes of its class whose values select one object.  A
// foreign key names attributes whose values are the values of a key of
// another class (its target), so that they lead to one object there.  The
// class makes and owns both (ZTXClass::AddKey, AddForeignKey).
#ifndef PLATFORM_ZTX_MODEL_ZTXKEY_H_
#define PLATFORM_ZTX_MODEL_ZTXKEY_H_

#include <vector>

#include "ZTXTypes.h"

class ZTXAttribute;
class ZTXClass;

class ZTX_API ZTXKey {
  public:
    // `internal`: the back end gives the values (a record id) rather than
    // the user.
    ZTXKey(const ZTXString& name, std::vector<ZTXAttribute*> attributes, bool internal);

    const ZTXString& GetName() const { return name_; }
    bool IsInternal() const { return internal_; }
    unsigned GetNbAttribute() const { return static_cast<unsigned>(attributes_.size()); }
    // The attribute at a position of the key, or null.
    ZTXAttribute* GetAttributeP(unsigned position) const;
    // The key's attribute of that name (letter case aside), or null.
    ZTXAttribute* GetAttributeP(const ZTXString& name) const;
    // The position of the attribute named in the key, or -1.
    int GetAttributeOrder(const ZTXString& name) const;

  private:
    ZTXString name_;
    std::vector<ZTXAttribute*> attributes_;
    bool internal_;
};

class ZTX_API ZTXForeignKey {
  public:
    ZTXForeignKey(const ZTXString& name, ZTXClass& target, unsigned targetKey,
                  std::vector<ZTXAttribute*> attributes);

    const ZTXString& GetName() const { return name_; }
    ZTXClass* GetTargetClassP() const { return target_; }
    unsigned GetTargetKeyNo() const { return targetKey_; }
    unsigned GetNbAttribute() const { return static_cast<unsigned>(attributes_.size()); }
    // The owner's attribute at a position of the foreign key, or null.
    ZTXAttribute* GetAttributeP(unsigned position) const;

  private:
    ZTXString name_;
    ZTXClass* target_;
    unsigned targetKey_;
    std::vector<ZTXAttribute*> attributes_;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXKEY_H_
