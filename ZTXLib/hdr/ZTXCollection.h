// ZTXCollection<T>: named framework properties (ZTXProperty) or service
// parameters (ZTXParameter), in the order added.
//
// Names are unique without regard to letter case.  A name index speeds up
// lookups; it is a cache that Add clears and GetP rebuilds when its size no
// longer matches the elements (a name given twice keeps the later
// position).  A collection that is made unmodifiable refuses Add, and so do
// its copies; the values of its elements can still be set.
//
// Not locked: a collection is used on one thread at a time.  A caller that
// holds a collection pointer that may be null checks it itself (the
// framework answers 3011 for a collection that does not exist).
#ifndef ZTXLIB_HDR_ZTXCOLLECTION_H_
#define ZTXLIB_HDR_ZTXCOLLECTION_H_

#include <concepts>
#include <map>
#include <vector>

#include "ZTXNoCase.h"
#include "ZTXProperty.h"
#include "ZTXStatus.h"
#include "ZTXStatusHelpers.h"

template <class T>
class ZTXCollection {
  public:
    using const_iterator = typename std::vector<T>::const_iterator;

    ZTXCollection() = default;
    ZTXCollection(const ZTXCollection&) = default;
    ZTXCollection& operator=(const ZTXCollection&) = default;
    virtual ~ZTXCollection() = default;

    // 3057 when the collection is not modifiable, 3048 when it holds an
    // element of that name; the elements are then unchanged.
    ZTXStatus Add(const T& element) {
        if (!modifiable_) {
            return ZTXError(u"ZTXCollection", __LINE__, 3057, element.Name());
        }
        index_.clear();
        for (const T& present : elements_) {
            if (ZTXNoCase::IsEqual(present.Name(), element.Name())) {
                return ZTXError(u"ZTXCollection", __LINE__, 3048, element.Name());
            }
        }
        elements_.push_back(element);
        return ZTXStatus();
    }

    // Sets the value of the property of that name, or adds a property
    // (flags 3, no description), which fails on an unmodifiable collection.
    ZTXStatus Set(const ZTXString& name,
                  const ZTXData& value) requires std::same_as<T, ZTXProperty> {
        if (T* property = GetP(name)) {
            return property->Set(value);
        }
        return Add(ZTXProperty(name, value, ZTXProperty::kReadable | ZTXProperty::kWritable, u""));
    }

    // Sets every property of `other` in its order; the statuses that are not
    // success are combined.  A failure does not stop the later properties.
    ZTXStatus Set(const ZTXCollection& other) requires std::same_as<T, ZTXProperty> {
        ZTXStatus combined;
        for (const T& property : other.elements_) {
            ZTXStatus status = Set(property.Name(), property.Value());
            if (!status.IsSuccess()) {
                combined.Add(status);
            }
        }
        return combined;
    }

    // The element of that name (letter case aside), or null.
    T* GetP(const ZTXString& name) {
        const int position = Find(name);
        return position < 0 ? nullptr : &elements_[position];
    }
    const T* GetP(const ZTXString& name) const {
        const int position = Find(name);
        return position < 0 ? nullptr : &elements_[position];
    }
    // The element of that name, or the framework's invalid element.
    T& Get(const ZTXString& name) {
        T* element = GetP(name);
        return element != nullptr ? *element : T::gInvalidElement();
    }

    unsigned GetNbElement() const { return static_cast<unsigned>(elements_.size()); }
    T& GetAt(unsigned position) { return elements_[position]; }
    const T& GetAt(unsigned position) const { return elements_[position]; }
    const_iterator begin() const { return elements_.begin(); }
    const_iterator end() const { return elements_.end(); }

    bool IsModifiable() const { return modifiable_; }
    void SetModifiable(bool modifiable) { modifiable_ = modifiable; }

    // One empty collection, for callers that have none to give.
    static const ZTXCollection& GetEmpty() {
        static const ZTXCollection empty;
        return empty;
    }

  private:
    int Find(const ZTXString& name) const {
        if (index_.size() != elements_.size()) {
            BuildIndex();
        }
        auto found = index_.find(name);
        return found == index_.end() ? -1 : found->second;
    }

    void BuildIndex() const {
        index_.clear();
        for (std::size_t position = 0; position < elements_.size(); ++position) {
            index_[elements_[position].Name()] = static_cast<int>(position);
        }
    }

    std::vector<T> elements_;
    mutable std::map<ZTXString, int, ZTXNoCase> index_;
    bool modifiable_ = true;
};

#endif  // ZTXLIB_HDR_ZTXCOLLECTION_H_
