/*
 * Wraps a std::vector of handles; elements are handed out by value, so a caller's copy outlasts
 * Clear().
 */
#include "ZTXVector.h"

ZTXVector::ZTXVector() = default;
ZTXVector::ZTXVector(const ZTXVector& other) = default;
ZTXVector& ZTXVector::operator=(const ZTXVector& other) = default;
ZTXVector::~ZTXVector() = default;

void ZTXVector::Reserve(unsigned count) {
    objects_.reserve(count);
}

void ZTXVector::Append(const ZTXObject& object) {
    objects_.push_back(object);
}

void ZTXVector::Clear() {
    objects_.clear();
}

unsigned ZTXVector::GetNbElement() const {
    return static_cast<unsigned>(objects_.size());
}

// The bounds test also covers an empty vector, where index 0 gives an empty handle.
ZTXObject ZTXVector::GetElement(unsigned index) const {
    return index < objects_.size() ? objects_[index] : ZTXObject();
}
