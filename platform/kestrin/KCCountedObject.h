// KCCountedObject: the base of the core library's reference-counted classes,
// in the shape the counted pointer KCSmartPtr expects.
#ifndef PLATFORM_KESTRIN_KCCOUNTEDOBJECT_H_
#define PLATFORM_KESTRIN_KCCOUNTEDOBJECT_H_

#include "KCInterlocked.h"
#include "WinTypes.h"

class KCCountedObject {
  public:
    KCCountedObject(const KCCountedObject&) = delete;
    KCCountedObject& operator=(const KCCountedObject&) = delete;

    // Both give the new count.  The count starts at 0, so the first holder's
    // AddRef makes it 1; the Release that brings it back to 0 deletes the
    // object.
    virtual LONG AddRef() const { return KCInterlockedIncrement(&count_); }
    virtual LONG Release() const {
        LONG left = KCInterlockedDecrement(&count_);
        if (left == 0) {
            delete this;
        }
        return left;
    }

  protected:
    KCCountedObject() = default;
    virtual ~KCCountedObject() = default;

  private:
    mutable LONG count_ = 0;
};

#endif  // PLATFORM_KESTRIN_KCCOUNTEDOBJECT_H_
