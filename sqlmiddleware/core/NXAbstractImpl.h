// NXAbstractImpl: the base of every object of the SQL middleware that the
// client API hands out as a handle.
//
// Each object gets a process-wide handle number (1, 2, 3... never reused; 0
// is no handle), is registered in one table from which the entry functions
// look handles up, and sits in a tree of parents and children: deleting an
// object deletes everything opened beneath it.  On the SQL road the API's
// opaque handle pointer carries the handle number in its bits.
//
// Every object records its kind.  A lookup names the class it wants; an
// object of another kind is answered like an unknown number, so a handle of
// the wrong kind can never be used as the wrong type.
//
// A lookup hands out a use of the object (NXHandleRef), which the entry
// function holds until it returns, and an object that a caller ends goes
// through Destroy, which waits for the uses that other threads hold of it
// or of anything beneath it.  Calls on one session are not meant to
// overlap, but a caller's threads may still release a handle while another
// of them calls with it: the release then waits for that call, or the call
// finds no handle, and no call ever meets an object freed under it.
#ifndef SQLMIDDLEWARE_NXABSTRACTIMPL_H_
#define SQLMIDDLEWARE_NXABSTRACTIMPL_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "WinTypes.h"

// The kind of object an API handle type stands for.  A meta handle is its
// server's own handle.
template <class Handle>
struct NXKindOfHandle;
#define NX_HANDLE_KIND(Handle, kind)                              \
    template <>                                                   \
    struct NXKindOfHandle<Handle> {                               \
        static constexpr NXHandleKind value = NXHandleKind::kind; \
    }
NX_HANDLE_KIND(NXSERVER_HDLS, Server);
NX_HANDLE_KIND(NXMETA_HDLS, Server);
NX_HANDLE_KIND(NXSESSION_HDLS, Session);
NX_HANDLE_KIND(NXTRNHDL_HDLS, Transaction);
NX_HANDLE_KIND(NXCURHDL_HDLS, Cursor);
NX_HANDLE_KIND(NXOBJHDL_HDLS, Object);
NX_HANDLE_KIND(NXBATCH_HDLS, Batch);
NX_HANDLE_KIND(NXCONDITION_HDLS, Condition);
NX_HANDLE_KIND(NXSORTHDL_HDLS, Sort);
NX_HANDLE_KIND(NXSERVICE_HDLS, Service);
NX_HANDLE_KIND(NXSIGNAL_HDLS, Signal);
NX_HANDLE_KIND(NXDELTA_HDLS, Delta);
NX_HANDLE_KIND(NXSQLSTMTHDL_HDLS, SqlStatement);
#undef NX_HANDLE_KIND

class NXAbstractImpl;

// One use of a registered object by the thread that looked it up, counted
// in the object until it is given back (or the object goes by the hand of
// this same thread).  A use belongs to its thread: it is moved, never
// copied, and never handed to another thread.
class NXHandleUse {
  public:
    NXHandleUse() noexcept = default;
    NXHandleUse(NXHandleUse&& other) noexcept;
    NXHandleUse& operator=(NXHandleUse&& other) noexcept;
    ~NXHandleUse();
    NXHandleUse(const NXHandleUse&) = delete;
    NXHandleUse& operator=(const NXHandleUse&) = delete;

    // Null for no use.
    NXAbstractImpl* Object() const { return object_; }

  private:
    friend class NXAbstractImpl;

    // Counts a use of `object`, found under the table's lock.
    explicit NXHandleUse(NXAbstractImpl* object) noexcept;
    void TakePlaceOf(NXHandleUse& other) noexcept;
    void Release() noexcept;
    // Leaves the calling thread's list of uses.
    void Unlink() noexcept;

    NXAbstractImpl* object_ = nullptr;
    // The calling thread's uses form a list, so that a thread that ends an
    // object can tell its own uses of it from other threads'.
    NXHandleUse* previous_ = nullptr;
    NXHandleUse* next_ = nullptr;
};

// A use of an object of class T: what a lookup hands out.
template <class T>
class NXHandleRef {
  public:
    NXHandleRef() noexcept = default;

    T* get() const { return static_cast<T*>(use_.Object()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return use_.Object() != nullptr; }
    friend bool operator==(const NXHandleRef& ref, const T* object) { return ref.get() == object; }

    // The same use as one of class U, a class derived from T; none when
    // the object is not a U.
    template <class U>
    NXHandleRef<U> DynamicAs() && {
        if (dynamic_cast<U*>(get()) == nullptr) {
            return {};
        }
        return NXHandleRef<U>(std::move(use_));
    }

  private:
    friend class NXAbstractImpl;
    template <class U>
    friend class NXHandleRef;

    explicit NXHandleRef(NXHandleUse use) noexcept : use_(std::move(use)) {}

    NXHandleUse use_;
};

class NXAbstractImpl {
  public:
    NXAbstractImpl(const NXAbstractImpl&) = delete;
    NXAbstractImpl& operator=(const NXAbstractImpl&) = delete;

    // Unregisters the object.  Children still attached are deleted first;
    // a derived class whose members its children use calls DeleteChildren
    // at the start of its own destructor, as every handle class does.  An
    // object that a caller may use is deleted through Destroy, never
    // directly: no thread may hold a use of what is deleted.
    virtual ~NXAbstractImpl();

    LONG GetHandle() const { return handle_; }
    NXHandleKind GetKind() const { return kind_; }
    NXAbstractImpl* GetParent() const;

    // The API handle of this object: its number in the pointer's bits.
    template <class Handle>
    Handle* AsHandle() const {
        static_assert(sizeof(NXKindOfHandle<Handle>) != 0, "not a handle type of the table");
        return reinterpret_cast<Handle*>(static_cast<std::uintptr_t>(handle_));
    }

    // Deletes every child, lowest address first, each with its own subtree,
    // all under the table's lock.  For an object's destructor: its children
    // were withdrawn with it.
    void DeleteChildren();
    // Deletes every child with its subtree while the object stays: no
    // lookup finds them any more, the calls that other threads make on them
    // end first, then `finishWork` ends what those calls left running
    // beneath (a commit's worker, whose callbacks look handles up under the
    // table's lock), and a child whose end another thread claimed goes by
    // that thread's hand.  Not under the table's lock.
    void DestroyChildren(const std::function<void()>& finishWork);

    // Claims the object's end for the calling thread: true to the first
    // claim only.  The claimant must then end it (DestroyClaimed).
    bool ClaimEnd();
    // Whether a thread other than the calling one has claimed the end of
    // the object or of one above it.  Work that would outlive the call
    // (a thread, a queued call) is not started on such an object: its end
    // may already have waited for the work it had.
    bool EndClaimedElsewhere() const;
    // Ends `object` with everything beneath it: false, doing nothing, when
    // another thread has claimed its end.  The calls that other threads
    // make on the object or beneath it end first, then its pending work
    // (FinishPendingWork) while its handle still answers; then no lookup
    // finds it, and once the calls that found it before have returned it is
    // deleted.  The calling thread's own uses of it go with it.  Not under
    // the table's lock.
    static bool Destroy(NXAbstractImpl& object);
    // Destroy for an object whose end the calling thread has claimed.
    static void DestroyClaimed(NXAbstractImpl& object) noexcept;

    // The handles of the objects of `kind` beneath this one, at any depth,
    // read under the table's lock.
    std::vector<LONG> DescendantHandles(NXHandleKind kind) const;

    // Moves the object under `parent` (may be null).  Throws
    // std::invalid_argument when `parent` is the object or lies beneath it,
    // which would make the tree a cycle.
    void SetParent(NXAbstractImpl* parent);

    // The object registered under `handle`, whatever its kind, without a
    // use of it; null when there is none.
    static NXAbstractImpl* GetPtrFromHdl(LONG handle);

    // The object of class T behind an API handle, as a use that keeps it
    // for as long as it is held; none for a null handle, a number never
    // issued or already released (or being released), and an object of
    // another kind.  T names its kind as `static constexpr NXHandleKind
    // kKind`, and every class of one kind derives from that kind's base
    // class.
    template <class T, class Handle>
    static NXHandleRef<T> Find(Handle* handle) {
        static_assert(NXKindOfHandle<Handle>::value == T::kKind,
                      "the class looked up is not the class of this handle type");
        return NXHandleRef<T>(Use(NumberOf(handle), T::kKind));
    }
    // The same for a handle number.
    template <class T>
    static NXHandleRef<T> FindNumber(LONG handle) {
        return NXHandleRef<T>(Use(handle, T::kKind));
    }

    // The number of the nearest object of `ownerKind` at or above the object
    // registered under `handle`, read under the table's lock; 0 when that
    // object is not of `kind` or nothing above it is of `ownerKind`.
    static LONG OwnerOf(LONG handle, NXHandleKind kind, NXHandleKind ownerKind);

    // The handle number an API handle carries; 0 for anything that cannot
    // be one (null, or bits outside the positive 32-bit range, which would
    // otherwise alias a real number once cut to 32 bits).
    static LONG NumberOf(const void* handle);

    // Makes the next object get `handle` (tests of the numbering's end).
    static void SetNextHandleForTesting(LONG handle);

  protected:
    // Registers the object under the next handle number, as a child of
    // `parent` when it is not null.  Throws std::overflow_error once every
    // positive 32-bit number has been issued.
    NXAbstractImpl(NXHandleKind kind, NXAbstractImpl* parent);

    // Lets what still works for the object on other threads end while its
    // handle answers: threads of its own, and callbacks that may call the
    // API with it.  Destroy calls it once, before the object is withdrawn.
    virtual void FinishPendingWork() {}

  private:
    friend class NXHandleUse;

    // A use of the object registered under `handle` when it is of `kind`
    // and not withdrawn; none otherwise.
    static NXHandleUse Use(LONG handle, NXHandleKind kind);
    // Whether a thread other than the calling one uses the object or
    // anything beneath it, or has claimed the end of any of them; with
    // `self` false only what is beneath counts.  Under the table's lock.
    bool HeldElsewhere(bool self) const;
    // Waits until HeldElsewhere(self) is false.
    void AwaitOtherThreads(bool self) const;
    // From here on no lookup finds the object or what is beneath it (only
    // what is beneath with `self` false).
    void Withdraw(bool self);
    // The calling thread's uses of what is beneath the object (and of the
    // object with `self`) let go of it without counting it down: it goes.
    void ForgetUsesHere(bool self);
    // Wakes the threads that wait for uses and objects to go.
    static void NoteChange();

    const NXHandleKind kind_;
    LONG handle_ = 0;
    // Both guarded by the table's lock.
    NXAbstractImpl* parent_;
    std::set<NXAbstractImpl*> children_;
    // The uses that threads hold.
    std::atomic<int> uses_{0};
    // Guarded by the table's lock: no lookup finds the object any more.
    bool withdrawn_ = false;
    // The thread that claimed the object's end; none while unclaimed.
    std::atomic<std::thread::id> endClaimedBy_{};
};

#endif  // SQLMIDDLEWARE_NXABSTRACTIMPL_H_
