// ZTXIterator: the framework's handle on an adapter iterator.
//
// The handle owns the adapter iterator (a ZTXInternalIterator) it was made
// with and deletes it through its virtual destructor; it moves, it is not
// copied.  An empty handle is an iteration of nothing: GetNext ends at once
// with 3051.
#ifndef PLATFORM_ZTX_MODEL_ZTXITERATOR_H_
#define PLATFORM_ZTX_MODEL_ZTXITERATOR_H_

#include "ZTXData.h"
#include "ZTXObject.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTXInternalIterator;

class ZTX_API ZTXIterator {
  public:
    ZTXIterator() = default;
    // Takes `iterator` over; null gives an empty handle.
    explicit ZTXIterator(ZTXInternalIterator* iterator);
    ZTXIterator(ZTXIterator&& other) noexcept;
    ZTXIterator& operator=(ZTXIterator&& other) noexcept;
    ~ZTXIterator();
    ZTXIterator(const ZTXIterator&) = delete;
    ZTXIterator& operator=(const ZTXIterator&) = delete;

    bool IsValid() const { return iterator_ != nullptr; }
    ZTXInternalIterator* GetInternalP() const { return iterator_; }

    // Moves to the next object; 3051 at the end.
    ZTXStatus GetNext();
    ZTXObject GetObject() const;
    ZTXData GetData(unsigned attribute) const;
    ZTXData GetData(const ZTXString& attribute) const;
    ZTXStatus Reset();

  private:
    ZTXInternalIterator* iterator_ = nullptr;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXITERATOR_H_
