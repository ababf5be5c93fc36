/*
 * Carries an interface from the thread that has it to another. NewStub wraps the interface in a
 * Stub on the giving thread; the stub then waits in a GlobalTable entry, which can be read many
 * times, or in a MarshalStream, which can be read once; Unmarshal turns it into an interface or a
 * proxy for the thread that asks. Both threads must have initialized COM. The table, the proxy
 * factories and the set of live streams are process-wide, each under its own mutex, and the
 * marshalled object's own code is called outside those locks.
 */
#include "ComApartments.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "ComObjectBase.h"
#include "ComSupport.h"
#include "ComThreadRecord.h"

namespace com {

struct Stub::Home {
    std::shared_ptr<detail::ThreadRecord> thread;
};

namespace {

bool ThreadHasInitializedCom() {
    return CurrentThreadState().initializations > 0;
}

struct IidLess {
    bool operator()(const IID& a, const IID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

struct Proxies {
    std::mutex mutex;
    std::map<IID, ProxyFactory, IidLess> factories;

    static Proxies& Instance() {
        static Proxies* proxies = new Proxies();  // lives as long as the process
        return *proxies;
    }

    // Hands out a copy, so that the factory runs after the lock is given up. An interface with no
    // entry gives an empty function, which Unmarshal tests for.
    ProxyFactory Find(REFIID iid) {
        std::lock_guard lock(mutex);
        auto found = factories.find(iid);
        return found == factories.end() ? ProxyFactory() : found->second;
    }
};

// The interface of a stub for the calling thread: the object itself, or a
// proxy when its apartment is another single-threaded one and the
// interface has a proxy.
HRESULT Unmarshal(const std::shared_ptr<Stub>& stub, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!ThreadHasInitializedCom()) {
        return CO_E_NOTINITIALIZED;
    }
    // An empty factory means direct access, and it stays empty in three cases: a free-threaded
    // stub, the stub's own thread, or an interface with no registered proxy. A stub made on
    // single-threaded thread 10 looks for a proxy when read on thread 11, but not on thread 10.
    ProxyFactory factory;
    if (!stub->FreeThreaded() && stub->ThreadId() != GetCurrentThreadId()) {
        factory = Proxies::Instance().Find(stub->Iid());
    }
    if (!factory) {
        return stub->Object()->QueryInterface(iid, object);
    }
    // A proxy speaks only the interface it was made for.
    if (!(iid == stub->Iid()) && !(iid == IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    return factory(stub, object);
}

// The interface `iid` of `object` in a new stub of the calling thread.
HRESULT NewStub(IUnknown* object, REFIID iid, std::shared_ptr<Stub>* stub) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    if (!ThreadHasInitializedCom()) {
        return CO_E_NOTINITIALIZED;
    }
    // Held here, so that a stub whose making runs out of memory leaves the
    // object's count as it found it.
    Ptr<IUnknown> itf;
    HRESULT hr = object->QueryInterface(iid, itf.OutVoid());
    if (FAILED(hr)) {
        return hr;
    }
    *stub = std::make_shared<Stub>(itf.Get(), iid);
    return S_OK;
}

// ---- The global interface table

class GlobalTable final : public Implements<IGlobalInterfaceTable> {
  public:
    // The table lives as long as the process; releases never delete it.
    GlobalTable() : Implements(false) {}

    static GlobalTable& Instance() {
        static GlobalTable* table = new GlobalTable();
        return *table;
    }

    HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie) override {
        if (cookie == nullptr) {
            return E_INVALIDARG;
        }
        *cookie = 0;
        std::shared_ptr<Stub> stub;
        HRESULT hr = NewStub(object, iid, &stub);
        if (FAILED(hr)) {
            return hr;
        }
        std::lock_guard lock(mutex_);
        // Skips the two reserved values and the cookies still in use. With next_ at 0xFFFFFFFF and
        // cookie 1 taken, it steps to 0, 1 and then 2; the caller gets 2 and next_ becomes 3.
        while (next_ == 0 || next_ == kNoCookie || entries_.count(next_) != 0) {
            ++next_;
        }
        *cookie = next_++;
        entries_.emplace(*cookie, std::move(stub));
        return S_OK;
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
        // Must stand before the lock_guard, since locals are destroyed in reverse order: the
        // stub's destructor may release the object, whose own code could call this table again.
        std::shared_ptr<Stub> revoked;  // released outside the lock
        std::lock_guard lock(mutex_);
        auto found = entries_.find(cookie);
        if (found == entries_.end()) {
            return E_INVALIDARG;
        }
        revoked = std::move(found->second);
        entries_.erase(found);
        return S_OK;
    }

    HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_INVALIDARG;
        }
        *object = nullptr;
        std::shared_ptr<Stub> stub;
        {
            std::lock_guard lock(mutex_);
            auto found = entries_.find(cookie);
            if (found == entries_.end()) {
                return E_INVALIDARG;
            }
            // The copy keeps the stub alive through Unmarshal even when another thread revokes the
            // cookie meanwhile. The entry stays, so further threads can use the same cookie.
            stub = found->second;
        }
        return Unmarshal(stub, iid, object);
    }

    void SetNextCookie(DWORD cookie) {
        std::lock_guard lock(mutex_);
        next_ = cookie;
    }

  private:
    static constexpr DWORD kNoCookie = 0xFFFFFFFF;
    std::mutex mutex_;
    std::map<DWORD, std::shared_ptr<Stub>> entries_;
    DWORD next_ = 1;
};

// ---- Streams

class MarshalStream;

// The addresses of the streams that exist now, so that a pointer can be judged by its value
// without reading through it.
struct LiveStreams {
    std::mutex mutex;
    std::set<const IStream*> streams;

    static LiveStreams& Instance() {
        static LiveStreams* live = new LiveStreams();  // lives as long as the process
        return *live;
    }
};

class MarshalStream final : public Implements<IStream> {
  public:
    explicit MarshalStream(std::shared_ptr<Stub> stub) : stub_(std::move(stub)) {
        LiveStreams& live = LiveStreams::Instance();
        std::lock_guard lock(live.mutex);
        live.streams.insert(this);
    }
    // The lock ends with the destructor's body, before stub_ is destroyed, so the object of an
    // unread stream is not released under live.mutex.
    ~MarshalStream() override {
        LiveStreams& live = LiveStreams::Instance();
        std::lock_guard lock(live.mutex);
        live.streams.erase(this);
    }

    // The marshalled interface, once.
    std::shared_ptr<Stub> Take() {
        std::lock_guard lock(mutex_);
        return std::move(stub_);
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<Stub> stub_;
};

}  // namespace

// ---- Stubs

Stub::Stub(IUnknown* object, REFIID iid)
    : object_(object),
      iid_(iid),
      freeThreaded_(CurrentThreadState().model == COINIT_MULTITHREADED),
      home_(std::make_shared<Home>(Home{detail::CurrentThread()})) {
    object_->AddRef();
}

Stub::~Stub() {
    // A posted release can run after this destructor has returned, so the lambda takes the bare
    // pointer by value and not `this`.
    IUnknown* object = object_;
    std::shared_ptr<detail::ThreadRecord> self = detail::CurrentThreadIfLiving();
    // The conditions are tried in order, so nothing is posted when this thread may release the
    // object itself. A successful posting makes the whole test false and leaves the release to the
    // home thread.
    if (freeThreaded_ || self == home_->thread || !detail::PostToThread(home_->thread, [object] {
            object->Release();
            return S_OK;
        })) {
        // Its thread has ended: nobody else can touch the object any more.
        object->Release();
    }
}

DWORD Stub::ThreadId() const {
    return home_->thread->id;
}

HRESULT Stub::Call(std::function<HRESULT()> call) const {
    if (freeThreaded_) {
        // A multithreaded apartment has no one thread to go to, so the call runs on the caller's.
        // The catch keeps an exception from crossing the interface.
        try {
            return call();
        } catch (...) {
            return RPC_E_SERVERFAULT;
        }
    }
    return detail::RunOnThread(home_->thread, std::move(call));
}

void RegisterProxy(REFIID iid, ProxyFactory factory) {
    Proxies& proxies = Proxies::Instance();
    std::lock_guard lock(proxies.mutex);
    proxies.factories[iid] = std::move(factory);
}

void UnregisterProxy(REFIID iid) {
    Proxies& proxies = Proxies::Instance();
    std::lock_guard lock(proxies.mutex);
    proxies.factories.erase(iid);
}

void SetNextCookieForTesting(DWORD cookie) {
    GlobalTable::Instance().SetNextCookie(cookie);
}

namespace detail {

HRESULT GlobalInterfaceTable(REFIID iid, void** object) {
    return GlobalTable::Instance().QueryInterface(iid, object);
}

}  // namespace detail
}  // namespace com

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream) {
    if (stream == nullptr) {
        return E_INVALIDARG;
    }
    *stream = nullptr;
    std::shared_ptr<com::Stub> stub;
    HRESULT hr = com::NewStub(object, iid, &stub);
    if (FAILED(hr)) {
        return hr;
    }
    *stream = new com::MarshalStream(std::move(stub));
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** object) {
    if (object != nullptr) {
        *object = nullptr;
    }
    com::MarshalStream* ours = nullptr;
    {
        com::LiveStreams& live = com::LiveStreams::Instance();
        std::lock_guard lock(live.mutex);
        if (live.streams.count(stream) == 0) {
            return E_INVALIDARG;
        }
        ours = static_cast<com::MarshalStream*>(stream);
    }
    std::shared_ptr<com::Stub> stub = ours->Take();
    // Released after live.mutex is given up, because the stream's destructor locks it again, and
    // after Take, which needs the stream. It comes before the remaining checks, so that a call
    // that fails there uses up the stream too.
    ours->Release();
    if (stub == nullptr) {
        return CO_E_OBJNOTCONNECTED;
    }
    return com::Unmarshal(stub, iid, object);
}
