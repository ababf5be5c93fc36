// The core library's callback objects, which threads run.
//
// A KCCallback is counted (KCCountedObject): the creator and the thread
// that runs it each hold a reference (KCSmartPtr), changed with interlocked
// operations, so the two may let go in any order; the last Release destroys
// the callback on whichever thread gives it.  It has a name, arguments (KCCallbackArgs,
// counted too; may be none) and a second callback that it holds a
// reference on.
//
// KCCallbackMethVoid<T> runs a member function without arguments of a T;
// the target is not counted and must outlive the callback's runs.
#ifndef ZTXLIB_HDR_KCCALLBACK_H_
#define ZTXLIB_HDR_KCCALLBACK_H_

#include "KCCountedObject.h"
#include "KCSmartPtr.h"
#include "KCString.h"

class KCCallbackArgs : public KCCountedObject {
  protected:
    KCCallbackArgs() = default;
};

class KCCallback : public KCCountedObject {
  public:
    // Runs with the stored arguments (null when there are none).
    virtual void Run() { Run(args_.get()); }
    virtual void Run(KCCallbackArgs* args) = 0;

    const KCString& GetName() const { return name_; }
    KCCallback* GetNext() const { return next_.get(); }
    void SetNext(KCCallback* next) { next_ = next; }

  protected:
    KCCallback(const KCString& name, KCCallbackArgs* args) : name_(name), args_(args) {}
    // Gives back the arguments, then the second callback, then the name.
    ~KCCallback() override = default;

  private:
    KCString name_;
    KCSmartPtr<KCCallback> next_;
    KCSmartPtr<KCCallbackArgs> args_;
};

template <class T>
class KCCallbackMethVoid : public KCCallback {
  public:
    using Method = void (T::*)();

    KCCallbackMethVoid(T* target, Method method, const KCString& name = KCString(),
                       KCCallbackArgs* args = nullptr)
        : KCCallback(name, args), target_(target), method_(method) {}

    // Both run the member function; arguments are passed over.
    void Run() override { (target_->*method_)(); }
    void Run(KCCallbackArgs*) override { (target_->*method_)(); }

  private:
    T* target_;
    Method method_;
};

#endif  // ZTXLIB_HDR_KCCALLBACK_H_
