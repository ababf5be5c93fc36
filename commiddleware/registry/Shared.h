// The registry of the COM middleware's handles: one map per handle kind from
// the handle's value to its client object, under one lock.  Handles are only
// ever compared as values, never followed, so a forged or stale handle is
// simply not found; a handle of one kind is unknown to every other kind.
#ifndef COMMIDDLEWARE_REGISTRY_SHARED_H_
#define COMMIDDLEWARE_REGISTRY_SHARED_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include <initializer_list>
#include <utility>
#include <vector>

#include "KCCallback.h"
#include "KCSmartPtr.h"
#include "NXApiTypes.h"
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

// The codes of the latest failed creation of each kind that has no handle to
// ask (a successful creation does not reset them).
enum class ComLastError : std::size_t { Connect, Session, Signal, Cursor };
inline constexpr std::size_t kComLastErrors = 4;

// The process-wide event callback with the user data it is registered with.
struct ComGlobalCallback {
    KCSmartPtr<KCCallback> callback;
    UserWord userData = 0;
};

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
    // Runs `visit` on the object of every handle of `kind`, in the order of
    // the handles' values, under the lock.
    template <class Visit>
    void ForEach(ComHandleKind kind, Visit&& visit) const {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        for (const auto& [handle, object] : maps_[static_cast<std::size_t>(kind)]) {
            visit(*object);
        }
    }
    // Drops the map's reference; false when the handle was not there.
    bool Unregister(ComHandleKind kind, const void* handle);
    // The objects of one kind's map at the time of the call, counted.
    std::vector<KCSmartPtr<APIBase>> Objects(ComHandleKind kind) const;
    // Those of them, each a T, that `session` made.
    template <class T>
    std::vector<KCSmartPtr<T>> ObjectsOfSession(ComHandleKind kind, NXSESSION_HDLS* session) const {
        std::vector<KCSmartPtr<T>> made;
        for (const KCSmartPtr<APIBase>& object : Objects(kind)) {
            auto* own = static_cast<T*>(object.get());
            if (own->GetSessionHandle() == session) {
                made.emplace_back(own);
            }
        }
        return made;
    }
    // Empties the maps of `kinds` in their order.  The objects die after the
    // lock is left, so that their destructors may release handles too.
    void Clear(std::initializer_list<ComHandleKind> kinds);

    LONG GetLastError(ComLastError which) const;
    void SetLastError(ComLastError which, LONG code);

    // A null callback removes the process-wide one.
    void RegisterGlobalEventCallBack(KCSmartPtr<KCCallback> callback, UserWord userData);
    ComGlobalCallback GetGlobalEventCallBack() const;
    // Registers the callback only while the process has none; true when it
    // did.
    bool RegisterGlobalEventCallBackIfNone(KCSmartPtr<KCCallback> callback, UserWord userData);
    // Runs `run` with the process-wide callback, holding the lock for the
    // whole run; false without running it while none is registered.
    template <class Run>
    bool RunGlobalEventCallBack(Run&& run) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // A callback that replaces itself while it runs keeps running.
        const ComGlobalCallback running = globalCallback_;
        if (!running.callback) {
            return false;
        }
        run(running);
        return true;
    }

  private:
    Shared() = default;

    using Map = std::map<const void*, KCSmartPtr<APIBase>>;
    mutable std::recursive_mutex lock_;
    std::array<Map, kComHandleKinds> maps_;
    ComGlobalCallback globalCallback_;
    std::array<LONG, kComLastErrors> lastErrors_{};
};

// A handle value that no handle of any kind was given before: 1, 2, 3 and
// so on, from the one counter of the process.  The kinds share it, so that a
// handle given where another kind is expected is unknown there instead of
// naming that kind's live object of the same number.
std::uintptr_t NewComHandleNumber();
template <class Handle>
Handle* NewComHandle() {
    return reinterpret_cast<Handle*>(NewComHandleNumber());
}

// The kind of each API handle type.
template <class Handle>
struct ComHandleTraits {
    static constexpr bool isHandle = false;
};
#define COM_HANDLE_KIND_(Handle, Kind)                             \
    template <>                                                    \
    struct ComHandleTraits<Handle> {                               \
        static constexpr bool isHandle = true;                     \
        static constexpr ComHandleKind kind = ComHandleKind::Kind; \
    };
COM_HANDLE_KIND_(NXSESSION_HDLS, Session)
COM_HANDLE_KIND_(NXTRNHDL_HDLS, Transaction)
COM_HANDLE_KIND_(NXSERVER_HDLS, Server)
COM_HANDLE_KIND_(NXCURHDL_HDLS, Cursor)
COM_HANDLE_KIND_(NXSERVICE_HDLS, Service)
COM_HANDLE_KIND_(NXOBJHDL_HDLS, Object)
COM_HANDLE_KIND_(NXSORTHDL_HDLS, Sort)
COM_HANDLE_KIND_(NXCONDITION_HDLS, Condition)
COM_HANDLE_KIND_(NXBATCH_HDLS, Batch)
COM_HANDLE_KIND_(NXSIGNAL_HDLS, Signal)
COM_HANDLE_KIND_(NXMETA_HDLS, Meta)
COM_HANDLE_KIND_(NXDELTA_HDLS, Delta)
COM_HANDLE_KIND_(NXSQLSTMTHDL_HDLS, SqlStatement)
#undef COM_HANDLE_KIND_

// The object behind `handle` as class Object, found in its kind's map; null
// for an unknown or null handle, and for an object that is no Object.
template <class Object, class Handle>
KCSmartPtr<Object> GetAPIObject(Handle* handle) {
    KCSmartPtr<APIBase> found = Shared::Instance().Find(ComHandleTraits<Handle>::kind, handle);
    return KCSmartPtr<Object>(dynamic_cast<Object*>(found.get()));
}

#endif  // COMMIDDLEWARE_REGISTRY_SHARED_H_
