// VantDelta: the first deliverable's framework delta.  So far it names its
// properties, which the adapter declares.
#ifndef VANTADAPTER_SRC_VANTDELTA_H_
#define VANTADAPTER_SRC_VANTDELTA_H_

#include "ZTXDelta.h"

class VantDelta : public ZTXDelta {
  public:
    enum Property : int {
        kDeltaName,
        kDeltaFilter,
        kDeltaClass,
        kDeltaFields,
    };
    static constexpr int kPropertyCount = 4;

    static const char16_t* GetPropertyName(Property property);
};

#endif  // VANTADAPTER_SRC_VANTDELTA_H_
