#include "D4Class.h"

D4Class::D4Class(ZTXConnection& connection, D4Manager& manager, const ZTXString& name)
    : ZTXClass(connection, name), manager_(manager) {}

D4Class::~D4Class() = default;

ZTXString D4Class::GetFormalName() const {
    static constexpr std::u16string_view kLayerPackage = u"com.vorlan.dqx.";
    ZTXString package = packageName_;
    if (package.empty()) {
        package = u"unknown";
    } else if (package.starts_with(kLayerPackage)) {
        package.erase(0, kLayerPackage.size());
    }
    return package + u"." + GetName();
}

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
