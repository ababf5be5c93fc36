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
#ifndef SQLMIDDLEWARE_NXABSTRACTIMPL_H_
#define SQLMIDDLEWARE_NXABSTRACTIMPL_H_

#include <cstdint>
#include <set>
#include <vector>

#include "KCCriticalSection.h"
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

class NXAbstractImpl {
  public:
    NXAbstractImpl(const NXAbstractImpl&) = delete;
    NXAbstractImpl& operator=(const NXAbstractImpl&) = delete;

    // Unregisters the object.  Children still attached are deleted first;
    // a derived class whose members its children use calls DeleteChildren
    // at the start of its own destructor, as every handle class does.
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
    // all under the table's lock.
    void DeleteChildren();

    // The handles of the objects of `kind` beneath this one, at any depth,
    // read under the table's lock.
    std::vector<LONG> DescendantHandles(NXHandleKind kind) const;

    // Moves the object under `parent` (may be null).  Throws
    // std::invalid_argument when `parent` is the object or lies beneath it,
    // which would make the tree a cycle.
    void SetParent(NXAbstractImpl* parent);

    // The object registered under `handle`, whatever its kind; null when
    // there is none.
    static NXAbstractImpl* GetPtrFromHdl(LONG handle);

    // The object of class T behind an API handle; null for a null handle, a
    // number never issued or already released, and an object of another
    // kind.  T names its kind as `static constexpr NXHandleKind kKind`, and
    // every class of one kind derives from that kind's base class.
    template <class T, class Handle>
    static T* Find(Handle* handle) {
        static_assert(NXKindOfHandle<Handle>::value == T::kKind,
                      "the class looked up is not the class of this handle type");
        NXAbstractImpl* object = GetPtrFromHdl(NumberOf(handle));
        if (object == nullptr || object->kind_ != T::kKind) {
            return nullptr;
        }
        return static_cast<T*>(object);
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

    // The handle table's lock (re-entrant).  While a thread holds it no
    // object is registered or deleted by another, so an object found under
    // it can be read and deleted in one step.
    static KCCriticalSection& TableLock();

  private:
    const NXHandleKind kind_;
    LONG handle_ = 0;
    // Both guarded by the table's lock.
    NXAbstractImpl* parent_;
    std::set<NXAbstractImpl*> children_;
};

#endif  // SQLMIDDLEWARE_NXABSTRACTIMPL_H_
