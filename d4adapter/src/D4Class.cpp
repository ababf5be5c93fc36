#include "D4Class.h"

D4Class::D4Class(ZTXConnection& connection, D4Manager& manager, const ZTXString& name)
    : ZTXClass(connection, name), manager_(manager) {}

D4Class::~D4Class() = default;

D4Attribute* D4Class::NewAttribute(const ZTXString& name) {
    unsigned index = GetNbAttribute();
    attributes_.emplace_back(*this, index, name);
    indices_[name] = index;
    return &attributes_.back();
}

D4Attribute* D4Class::GetAttribute(const ZTXString& name) {
    auto found = indices_.find(name);
    return found != indices_.end() ? &attributes_[found->second] : nullptr;
}
