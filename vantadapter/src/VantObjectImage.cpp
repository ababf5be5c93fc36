/*
 * Keeps the given values in a vector with one slot per attribute of the class: Hold finds the slot
 * by attribute name, vGetData by attribute order.
 */
#include "VantObjectImage.h"

#include "VantClass.h"
#include "ZTXAttribute.h"

VantObjectImage::VantObjectImage(VantClass& objectClass)
    : ZTXInternalObject(objectClass), values_(objectClass.GetNbAttribute()) {}

bool VantObjectImage::Hold(const ZTXString& attribute, const ZTXData& value) {
    const int order = GetClassP()->GetAttributeOrder(attribute);
    if (order < 0 || static_cast<std::size_t>(order) >= values_.size()) {
        return false;
    }
    const ZTX::DataType type = GetClassP()->GetAttributeP(static_cast<unsigned>(order))->GetType();
    const ZTXData typed = value.IsNull() ? value : value.TryAs(type);
    // A value that does not read as the attribute's type comes back null from TryAs; it is then
    // kept as given.
    values_[static_cast<std::size_t>(order)] = typed.IsNull() ? value : typed;
    return true;
}

ZTXData VantObjectImage::vGetData(unsigned attribute, unsigned, unsigned) const {
    return attribute < values_.size() ? values_[attribute] : ZTXData();
}
