// The registry of the COM middleware's handles: one map per handle kind from
// the handle's value to its client object, under one lock.  Handles are only
// ever compared as values, never followed, so a forged or stale handle is
// simply not found; a handle of one kind is unknown to every other kind.
#ifndef COMMIDDLEWARE_REGISTRY_SHARED_H_
#define COMMIDDLEWARE_REGISTRY_SHARED_H_

#include <array>
#include <cstddef>
#include <map>
#include <mutex>

#include "KCSmartPtr.h"
#include "registry/APIBase.h"

enum class ComHandleKind : std::size_t {
    Session,
    Transaction,
    Server,
    Cursor,
    Service,
    Object,
    Sort,
    Condition,
    Batch,
    Signal,
    Meta,
    Delta,
    SqlStatement,
};
inline constexpr std::size_t kComHandleKinds = 13;

class Shared {
  public:
    // The one registry of the process.  The original makes it unguarded on
    // the first call; here it is made exactly once, however many threads make
    // their first call together.
    static Shared& Instance();

    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // A counted reference to the object of `handle`; null for 0 and for a
    // handle that this kind's map does not hold.
    KCSmartPtr<APIBase> Find(ComHandleKind kind, const void* handle) const;
    // Inserts the handle; a handle already present keeps its entry.
    void Register(ComHandleKind kind, const void* handle, KCSmartPtr<APIBase> object);
    // Drops the map's reference; false when the handle was not there.
    bool Unregister(ComHandleKind kind, const void* handle);

  private:
    Shared() = default;

    using Map = std::map<const void*, KCSmartPtr<APIBase>>;
    mutable std::recursive_mutex lock_;
    std::array<Map, kComHandleKinds> maps_;
};

#endif  // COMMIDDLEWARE_REGISTRY_SHARED_H_
