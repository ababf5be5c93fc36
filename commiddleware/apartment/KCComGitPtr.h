// KCComGitPtr: an interface kept as a cookie of the process's global
// interface table, so that every apartment that asks gets a pointer it may
// use (the object itself, or a proxy into the object's apartment).
#ifndef COMMIDDLEWARE_APARTMENT_KCCOMGITPTR_H_
#define COMMIDDLEWARE_APARTMENT_KCCOMGITPTR_H_

#include "ComApartments.h"
#include "ComSupport.h"

class KCComGitPtrBase {
  public:
    static constexpr DWORD kNoCookie = 0xFFFFFFFF;

    KCComGitPtrBase() = default;
    ~KCComGitPtrBase() { Unlink(); }
    KCComGitPtrBase(const KCComGitPtrBase&) = delete;
    KCComGitPtrBase& operator=(const KCComGitPtrBase&) = delete;

    DWORD GetCookie() const { return cookie_; }
    bool HasInterface() const { return cookie_ != kNoCookie; }

    // Revokes the cookie held; kNoCookie afterwards.
    void Unlink();

    // The process's table, made on first use, once however many threads
    // ask at the same time; null when the runtime gives none.
    static IGlobalInterfaceTable* Table();

  protected:
    // Revokes the cookie held, then registers `object` (when not null) for
    // `iid` and keeps its cookie.
    HRESULT Assign(IUnknown* object, REFIID iid);
    // The interface for the calling apartment, counted; null without a
    // cookie or when the table cannot give it.
    void* GetP(REFIID iid) const;

  private:
    DWORD cookie_ = kNoCookie;
};

template <class T>
class KCComGitPtr : public KCComGitPtrBase {
  public:
    KCComGitPtr() = default;
    explicit KCComGitPtr(T* object) { Assign(object, T::Iid); }
    // A copy registers the interface again: each holds a cookie of its own.
    KCComGitPtr(const KCComGitPtr& other) : KCComGitPtrBase() {
        Assign(other.GetPtr().Get(), T::Iid);
    }
    KCComGitPtr& operator=(const KCComGitPtr& other) {
        if (this != &other) {
            Assign(other.GetPtr().Get(), T::Iid);
        }
        return *this;
    }
    KCComGitPtr& operator=(T* object) {
        Assign(object, T::Iid);
        return *this;
    }

    com::Ptr<T> GetPtr() const { return com::Ptr<T>::Attach(static_cast<T*>(GetP(T::Iid))); }
    operator com::Ptr<T>() const { return GetPtr(); }

    // The result of `call` with the interface of the calling apartment, or
    // CO_E_OBJNOTCONNECTED, as every proxy answers when it cannot reach its
    // server object: none is held, or the calling thread has not entered
    // COM.
    template <class Operation>
    HRESULT Call(Operation&& call) const {
        const com::Ptr<T> object = GetPtr();
        return object ? call(*object.Get()) : CO_E_OBJNOTCONNECTED;
    }

    // Calls through a pointer of the calling apartment that lives until the
    // end of the full expression.
    class Arrow {
      public:
        explicit Arrow(com::Ptr<T> object) : object_(std::move(object)) {}
        T* operator->() const { return object_.Get(); }

      private:
        com::Ptr<T> object_;
    };
    Arrow operator->() const { return Arrow(GetPtr()); }
};

// The answer of a call that makes or opens an object, taken whole: a
// success that hands out no object is no success but CO_E_OBJNOTCONNECTED,
// as every proxy answers when it cannot reach its server object, so that
// nobody calls through the missing object or tells the user of a success
// without it; a failure stays the call's own.  Every place that takes an
// object out of such an answer goes through this.
template <class Pointer>
HRESULT ObjectResult(HRESULT hr, const Pointer& object) {
    return SUCCEEDED(hr) && !object ? CO_E_OBJNOTCONNECTED : hr;
}

#endif  // COMMIDDLEWARE_APARTMENT_KCCOMGITPTR_H_
