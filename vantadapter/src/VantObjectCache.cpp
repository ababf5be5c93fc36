/*
 * Keeps values and reference entries as two arrays in one raw byte block, so their lifetimes are
 * started and ended by hand. Make() builds a new block, swaps it into the fields and only then
 * ends the old entries; the destructor likewise empties the fields first. The setters follow the
 * same order for a single entry, because releasing a handle can call back into the cache.
 */
#include "VantObjectCache.h"

#include <utility>

namespace {

// Ends the entries of a block that is no longer the cache's.
void DestroyEntries(ZTXData* values, unsigned nbValue, VantObjectCache::Target* targets,
                    unsigned nbTarget) {
    std::destroy_n(targets, nbTarget);
    std::destroy_n(values, nbValue);
}

}  // namespace

// An entry whose look-up found nothing yields a value made from the empty handle, not the null
// value of an unknown entry.
ZTXData VantObjectCache::Target::AsData() const {
    switch (kind_) {
        case Kind::kObject:
            return ZTXData(object_);
        case Kind::kCondition:
            return text_;
        default:
            return ZTXData(0, ZTX::kNull);
    }
}

void VantObjectCache::Target::SetObject(const ZTXObject& object) {
    // The object held before goes last: letting it go may lead back here.
    ZTXObject before = std::exchange(object_, object);
    text_ = ZTXData();
    kind_ = Kind::kObject;
}

void VantObjectCache::Target::SetCondition(const ZTXData& text) {
    // `before` lives until the closing brace, so the old object is released only once the text and
    // kind are in place.
    ZTXObject before = std::move(object_);
    object_ = ZTXObject();
    text_ = text;
    kind_ = Kind::kCondition;
}

void VantObjectCache::Target::Forget() {
    ZTXObject before = std::move(object_);
    object_ = ZTXObject();
    text_ = ZTXData();
    kind_ = Kind::kUnknown;
}

VantObjectCache::~VantObjectCache() {
    // Letting the held objects go may lead back here: the cache is empty by
    // then.
    const unsigned nbValue = std::exchange(nbValue_, 0);
    const unsigned nbTarget = std::exchange(nbTarget_, 0);
    // block_ is a member and is freed after this body, so the entries end while their memory still
    // stands.
    DestroyEntries(std::exchange(values_, nullptr), nbValue, std::exchange(targets_, nullptr),
                   nbTarget);
}

void VantObjectCache::Make(unsigned values, unsigned targets) {
    // The targets follow the values in the block, each at its alignment.
    static_assert(sizeof(ZTXData) % alignof(Target) == 0);
    static_assert(alignof(ZTXData) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                  alignof(Target) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    // With 3 values, the targets start at byte 3 * sizeof(ZTXData).
    const std::size_t valueBytes = std::size_t{values} * sizeof(ZTXData);
    std::unique_ptr<std::byte[]> block = std::make_unique_for_overwrite<std::byte[]>(
        valueBytes + std::size_t{targets} * sizeof(Target));
    auto* newValues = reinterpret_cast<ZTXData*>(block.get());
    auto* newTargets = reinterpret_cast<Target*>(block.get() + valueBytes);
    if (block != nullptr) {
        std::uninitialized_fill_n(newValues, values, ZTXData(0, ZTX::kNull));
        try {
            std::uninitialized_default_construct_n(newTargets, targets);
        } catch (...) {
            // The library has already ended any targets it built; the values are ended here and
            // `block` frees the bytes. The fields are still untouched, so the cache keeps its old
            // content.
            std::destroy_n(newValues, values);
            throw;
        }
    } else {
        values = 0;
        targets = 0;
    }
    // `old` must outlive DestroyEntries() below, which works inside its memory.
    const std::unique_ptr<std::byte[]> old = std::exchange(block_, std::move(block));
    ZTXData* oldValues = std::exchange(values_, newValues);
    Target* oldTargets = std::exchange(targets_, newTargets);
    const unsigned oldNbValue = std::exchange(nbValue_, values);
    const unsigned oldNbTarget = std::exchange(nbTarget_, targets);
    DestroyEntries(oldValues, oldNbValue, oldTargets, oldNbTarget);
}

unsigned VantObjectCache::CountHolding(const void* object) const {
    unsigned count = 0;
    for (unsigned i = 0; i < nbTarget_; ++i) {
        const ZTXObject* held = targets_[i].Object();
        count += held != nullptr && held->GetInternalP() == object ? 1 : 0;
    }
    return count;
}

void VantObjectCache::ForgetTargets() const {
    for (unsigned i = 0; i < nbTarget_; ++i) {
        targets_[i].Forget();
    }
}

void VantObjectCache::TakeObjects(std::vector<ZTXObject>& into) const {
    for (unsigned i = 0; i < nbTarget_; ++i) {
        Target& target = targets_[i];
        if (target.kind_ == Target::Kind::kObject) {
            // Moving the handle releases nothing during the loop; the caller decides when the
            // objects go. Condition entries stay as they are.
            into.push_back(std::move(target.object_));
            target.object_ = ZTXObject();
            target.kind_ = Target::Kind::kUnknown;
        }
    }
}
