/*
 * Forwards each call to the one adapter iterator the handle owns. A default or moved-from handle
 * holds null, so the forwarding methods test the pointer first: the readings then give empty
 * values and Reset a default status.
 */
#include "ZTXIterator.h"

#include <utility>

#include "ZTXInternalIterator.h"
#include "ZTXStatusHelpers.h"

ZTXIterator::ZTXIterator(ZTXInternalIterator* iterator) : iterator_(iterator) {}

ZTXIterator::ZTXIterator(ZTXIterator&& other) noexcept
    : iterator_(std::exchange(other.iterator_, nullptr)) {}

ZTXIterator& ZTXIterator::operator=(ZTXIterator&& other) noexcept {
    // Without this test a move onto itself would delete the iterator and then store the pointer to
    // it again.
    if (this != &other) {
        delete iterator_;
        iterator_ = std::exchange(other.iterator_, nullptr);
    }
    return *this;
}

ZTXIterator::~ZTXIterator() {
    delete iterator_;
}

ZTXStatus ZTXIterator::GetNext() {
    return iterator_ != nullptr ? iterator_->vGetNext() : ZTXError(3051);
}

ZTXObject ZTXIterator::GetObject() const {
    return iterator_ != nullptr ? iterator_->vGetObject() : ZTXObject();
}

ZTXData ZTXIterator::GetData(unsigned attribute) const {
    return iterator_ != nullptr ? iterator_->vGetData(attribute) : ZTXData();
}

ZTXData ZTXIterator::GetData(const ZTXString& attribute) const {
    return iterator_ != nullptr ? iterator_->vGetData(attribute) : ZTXData();
}

ZTXStatus ZTXIterator::Reset() {
    return iterator_ != nullptr ? iterator_->vReset() : ZTXStatus();
}
