/*
 * Counts the holders of an object; Release judges by its own decrement's result, so one caller
 * alone deletes.
 */
#include "ZTXCounted.h"

#include "KCInterlocked.h"

ZTXCounted::~ZTXCounted() = default;

LONG ZTXCounted::AddRef() const {
    return KCInterlockedIncrement(&count_);
}

LONG ZTXCounted::GetRefCount() const {
    return KCInterlockedRead(&count_);
}

LONG ZTXCounted::Release() const {
    const LONG left = KCInterlockedDecrement(&count_);
    if (left == 0) {
        delete this;
    }
    return left;
}
