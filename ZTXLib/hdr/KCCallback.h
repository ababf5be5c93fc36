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

// The argument block of a callback of four arguments.  A caller that runs a
// callback once may build the block on its stack; no counted pointer may then
// take it.
template <class A1, class A2, class A3, class A4>
class KCCallbackArgsT : public KCCallbackArgs {
  public:
    KCCallbackArgsT(A1 first, A2 second, A3 third, A4 fourth)
        : arg1(first), arg2(second), arg3(third), arg4(fourth) {}
    ~KCCallbackArgsT() override = default;

    A1 arg1;
    A2 arg2;
    A3 arg3;
    A4 arg4;
};

// Runs a fixed function with the argument block, which must be an Args, and
// one extra argument kept from the making.  What the function throws passes
// through to whoever runs the callback.
template <class Args, class Extra>
class KCCallbackFnInfo : public KCCallback {
  public:
    using Function = void (*)(Args* args, Extra extra);

    KCCallbackFnInfo(Function function, Extra extra, const KCString& name)
        : KCCallback(name, nullptr), function_(function), extra_(extra) {}

    void Run(KCCallbackArgs* args) override { function_(static_cast<Args*>(args), extra_); }
    Extra GetExtra() const { return extra_; }

  private:
    Function function_;
    Extra extra_;
};

#endif  // ZTXLIB_HDR_KCCALLBACK_H_
