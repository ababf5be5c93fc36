// ZTXCounted: the reference count of the framework's counted objects
// (classes, connections, services, status bodies).
//
// The count is changed with interlocked operations, so holders on several
// threads may let go in any order; the Release that brings it to 0 deletes
// the object through its virtual destructor, in the framework library.
#ifndef PLATFORM_ZTX_VALUES_ZTXCOUNTED_H_
#define PLATFORM_ZTX_VALUES_ZTXCOUNTED_H_

#include "WinTypes.h"
#include "ZTXTypes.h"

class ZTX_API ZTXCounted {
  public:
    ZTXCounted(const ZTXCounted&) = delete;
    ZTXCounted& operator=(const ZTXCounted&) = delete;

    // Both give the new count.
    LONG AddRef() const;
    LONG Release() const;
    LONG GetRefCount() const;

  protected:
    // `initial`: the references the maker hands on with the object.
    explicit ZTXCounted(LONG initial = 0) : count_(initial) {}
    virtual ~ZTXCounted();

  private:
    mutable LONG count_;
};

#endif  // PLATFORM_ZTX_VALUES_ZTXCOUNTED_H_
