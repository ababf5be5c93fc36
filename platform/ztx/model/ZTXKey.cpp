/*
 * Finds key attributes by position or by name. The vectors hold plain pointers that are never
 * deleted here, so the attributes must outlive the keys.
 */
#include "ZTXKey.h"

#include <utility>

#include "ZTXAttribute.h"
#include "ZTXNoCase.h"

ZTXKey::ZTXKey(const ZTXString& name, std::vector<ZTXAttribute*> attributes, bool internal)
    : name_(name), attributes_(std::move(attributes)), internal_(internal) {}

ZTXAttribute* ZTXKey::GetAttributeP(unsigned position) const {
    return position < attributes_.size() ? attributes_[position] : nullptr;
}

ZTXAttribute* ZTXKey::GetAttributeP(const ZTXString& name) const {
    // The sign is tested before indexing, since -1 as a vector index would be far out of range.
    const int position = GetAttributeOrder(name);
    return position < 0 ? nullptr : attributes_[position];
}

int ZTXKey::GetAttributeOrder(const ZTXString& name) const {
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        // The first match wins: in a key of "Id" and "Name", the name "NAME" gives 1.
        if (ZTXNoCase::IsEqual(attributes_[i]->GetName(), name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

ZTXForeignKey::ZTXForeignKey(const ZTXString& name, ZTXClass& target, unsigned targetKey,
                             std::vector<ZTXAttribute*> attributes)
    : name_(name), target_(&target), targetKey_(targetKey), attributes_(std::move(attributes)) {}

ZTXAttribute* ZTXForeignKey::GetAttributeP(unsigned position) const {
    return position < attributes_.size() ? attributes_[position] : nullptr;
}
