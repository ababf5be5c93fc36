// VantObjectImage: the values an object had before a change, as a delta
// reports them.
//
// It is no server object and never becomes one: it holds the values given
// to it, in every buffering mode, and refuses to be changed, saved or
// deleted (3011).  An attribute whose value it was not given reads as the
// empty value.
#ifndef VANTADAPTER_SRC_VANTOBJECTIMAGE_H_
#define VANTADAPTER_SRC_VANTOBJECTIMAGE_H_

#include <vector>

#include "ZTXData.h"
#include "ZTXObject.h"

class VantClass;

class VantObjectImage : public ZTXInternalObject {
  public:
    explicit VantObjectImage(VantClass& objectClass);

    // Holds the value of the attribute named, as the attribute's type
    // where the value reads as one; false when the class has no such
    // attribute.
    bool Hold(const ZTXString& attribute, const ZTXData& value);

    bool vIsWritable() const override { return false; }
    using ZTXInternalObject::vGetData;
    ZTXData vGetData(unsigned attribute, unsigned first, unsigned count) const override;

  private:
    std::vector<ZTXData> values_;
};

#endif  // VANTADAPTER_SRC_VANTOBJECTIMAGE_H_
