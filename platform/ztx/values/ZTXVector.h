// ZTXVector: a framework vector of object handles, in order.
#ifndef PLATFORM_ZTX_VALUES_ZTXVECTOR_H_
#define PLATFORM_ZTX_VALUES_ZTXVECTOR_H_

#include <vector>

#include "ZTXObject.h"
#include "ZTXTypes.h"

class ZTX_API ZTXVector {
  public:
    ZTXVector();
    ZTXVector(const ZTXVector& other);
    ZTXVector& operator=(const ZTXVector& other);
    ~ZTXVector();

    void Reserve(unsigned count);
    void Append(const ZTXObject& object);
    void Clear();
    unsigned GetNbElement() const;
    // Element `index`; an empty handle beyond the end.
    ZTXObject GetElement(unsigned index) const;

  private:
    std::vector<ZTXObject> objects_;
};

#endif  // PLATFORM_ZTX_VALUES_ZTXVECTOR_H_
