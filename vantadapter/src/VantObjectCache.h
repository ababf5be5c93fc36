// VantObjectCache: what a framework object keeps of its server object while
// the buffering mode keeps values, in one block: a value per attribute, and
// an entry per foreign key for what its reference points to.
//
// A reference's entry holds the object it points to as a handle of its own
// (an empty handle when a look-up found none), or the condition text that
// selects the object, or nothing while the reference was neither set nor
// looked up.  An object held so costs no framework value: a batch of new
// objects that refer to one another makes a hundred thousand of them.
//
// The cache is not locked: its object's users keep to one thread at a time,
// and the connection's registry, which takes the held objects out when the
// session ends, holds its own lock.
#ifndef VANTADAPTER_SRC_VANTOBJECTCACHE_H_
#define VANTADAPTER_SRC_VANTOBJECTCACHE_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "ZTXData.h"
#include "ZTXObject.h"

class VantObjectCache {
  public:
    class Target {
      public:
        // Whether the reference was set or looked up since the entry was
        // last forgotten.
        bool IsKnown() const { return kind_ != Kind::kUnknown; }
        // The object held (an empty handle when a look-up found none); null
        // when the entry holds no object.
        const ZTXObject* Object() const { return kind_ == Kind::kObject ? &object_ : nullptr; }
        // The condition text; null when the entry holds none.
        const ZTXData* Condition() const { return kind_ == Kind::kCondition ? &text_ : nullptr; }
        // The entry as a framework value: the object, the text, or the null
        // value while it is unknown.
        ZTXData AsData() const;

        void SetObject(const ZTXObject& object);
        void SetCondition(const ZTXData& text);
        void Forget();

      private:
        friend class VantObjectCache;
        enum class Kind : unsigned char { kUnknown, kObject, kCondition };
        ZTXObject object_;
        ZTXData text_;
        Kind kind_ = Kind::kUnknown;
    };

    VantObjectCache() = default;
    ~VantObjectCache();
    VantObjectCache(const VantObjectCache&) = delete;
    VantObjectCache& operator=(const VantObjectCache&) = delete;

    // Makes the block anew: `values` null values, `targets` unknown entries.
    // What the old block held goes only once the new one is in place, so
    // that an object it lets go of may look at this cache meanwhile.
    void Make(unsigned values, unsigned targets);
    // Whether the block was made (a Direct-mode object has none).
    bool IsMade() const { return block_ != nullptr; }

    unsigned NbValue() const { return nbValue_; }
    unsigned NbTarget() const { return nbTarget_; }
    // Null beyond the block.
    ZTXData* Value(unsigned i) const { return i < nbValue_ ? &values_[i] : nullptr; }
    Target* TargetAt(std::size_t i) const { return i < nbTarget_ ? &targets_[i] : nullptr; }

    // How many entries hold `object`; no handle is made or let go.
    unsigned CountHolding(const void* object) const;
    // Forgets every entry; the objects they held are let go.
    void ForgetTargets() const;
    // Forgets the entries that hold objects and hands their handles over.
    void TakeObjects(std::vector<ZTXObject>& into) const;

  private:
    std::unique_ptr<std::byte[]> block_;
    ZTXData* values_ = nullptr;
    Target* targets_ = nullptr;
    unsigned nbValue_ = 0;
    unsigned nbTarget_ = 0;
};

#endif  // VANTADAPTER_SRC_VANTOBJECTCACHE_H_
