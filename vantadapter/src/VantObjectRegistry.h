// VantObjectRegistry: the foreign-object caches of the framework objects of
// one connection that are alive, so that the end of the session can let go
// of what they hold.
//
// A cache entry holds a counted reference on the object a reference points
// to.  Objects that point to one another in a ring hold each other for
// ever once their users let them go; when the session ends, DropAll lets go
// of every object in the listed caches, which frees such a ring (through a closed session the
// objects could not look anything up again anyway).
//
// Each object owns an Entry, which lists the cache from the object's making
// and takes it off the list when the object goes.  The registry's own end
// detaches the entries left, which then go without it.  Objects and their
// connection may be made and let go on several threads: the list is locked.
#ifndef VANTADAPTER_SRC_VANTOBJECTREGISTRY_H_
#define VANTADAPTER_SRC_VANTOBJECTREGISTRY_H_

#include <mutex>
class VantObjectCache;

class VantObjectRegistry {
  public:
    class Entry {
      public:
        // `cache` is the object's cache, whose foreign-object entries are
        // listed; it must outlive the entry.
        explicit Entry(const VantObjectCache& cache) : cache_(cache) {}
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

      private:
        friend class VantObjectRegistry;
        const VantObjectCache& cache_;
        VantObjectRegistry* registry_ = nullptr;
        Entry* previous_ = nullptr;
        Entry* next_ = nullptr;
    };

    VantObjectRegistry() = default;
    ~VantObjectRegistry();
    VantObjectRegistry(const VantObjectRegistry&) = delete;
    VantObjectRegistry& operator=(const VantObjectRegistry&) = delete;

    // Lists the entry; an entry is listed once.
    void Add(Entry& entry);
    // Sets every object of the listed caches back to "not looked up".  The
    // references are dropped after the list is let go, so that the objects
    // they free can take their entries off it.
    void DropAll();

  private:
    void Remove(Entry& entry);

    std::mutex lock_;
    Entry* first_ = nullptr;
};

#endif  // VANTADAPTER_SRC_VANTOBJECTREGISTRY_H_
