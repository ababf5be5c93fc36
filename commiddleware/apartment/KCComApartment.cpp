#include "apartment/KCComApartment.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>

#include "KCConsole.h"
#include "apartment/KCComGitPtr.h"

namespace {

std::atomic<long> glbLiveApartments{0};

// The threads of apartments that deleted themselves, joined later.
struct EndedThreads {
    std::mutex lock;
    std::vector<std::unique_ptr<KCThread>> threads;
};

EndedThreads& Ended() {
    // Never destroyed: the manager's destructor, which runs among the other
    // static destructors in any order, still waits on it, and apartments
    // may still end into it while the process exits.  It lives in the
    // library's own storage rather than on the heap, so that an unload,
    // which finds its list emptied, leaves no block behind.
    union Storage {
        Storage() : ended() {}
        ~Storage() {}
        EndedThreads ended;
    };
    static Storage storage;
    return storage.ended;
}

UINT CreateMsgId() {
    static const UINT id = RegisterWindowMessageW(u"KCCOMAPARTMENT_CREATE_OBJECT");
    return id;
}

}  // namespace

// The two events of one start, shared by Start and the thread so that
// neither closes them under the other.
struct KCComApartment::StartHandshake {
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE start = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~StartHandshake() {
        CloseHandle(ready);
        CloseHandle(start);
    }
};

// One creation request.  It lives on the heap, held by the requester and by
// the apartment's list of pending requests: a requester that gives up leaves
// it to the apartment, which then releases whatever the creation still
// makes instead of writing into a stack that is gone.
struct KCComApartment::CreateObjData {
    Factory factory;
    IID iid{};
    HANDLE doneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::mutex lock;
    IStream* stream = nullptr;
    HRESULT result = S_OK;
    IUnknown* created = nullptr;
    bool finished = false;
    bool abandoned = false;

    ~CreateObjData() { CloseHandle(doneEvent); }

    // Stores the outcome for the requester; false when it has given up.
    bool Finish(HRESULT hr, IStream* madeStream, IUnknown* made) {
        bool taken = false;
        {
            std::lock_guard guard(lock);
            if (!abandoned) {
                result = hr;
                stream = madeStream;
                created = made;
                finished = true;
                taken = true;
            }
        }
        SetEvent(doneEvent);
        return taken;
    }

    // The requester gives up; false when the outcome is there already.
    bool Abandon() {
        std::lock_guard guard(lock);
        abandoned = !finished;
        return abandoned;
    }
};

KCComApartment::KCComApartment() : exitEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    CreateMsgId();
    ++glbLiveApartments;
}

KCComApartment::~KCComApartment() {
    if (thread_ && KCThread::CurrentId() == loopThread_) {
        // Deleted by its own thread as that thread leaves: the thread is
        // kept until it has left its body, so that an unload can wait for
        // it instead of leaving it to run this library's code once it is
        // gone.  Nobody joins it (the list is never destroyed), so it is let
        // go at once; its running flag still tells the wait when it is out.
        thread_->Detach();
        EndedThreads& ended = Ended();
        std::lock_guard guard(ended.lock);
        std::erase_if(ended.threads,
                      [](const std::unique_ptr<KCThread>& thread) { return !thread->IsRunning(); });
        ended.threads.push_back(std::move(thread_));
    }
    thread_.reset();
    CloseHandle(exitEvent_);
    --glbLiveApartments;
}

void KCComApartment::WaitForEndedThreads(DWORD milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto waitFor = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    waitFor([] { return glbLiveApartments.load() == 0; });
    std::vector<std::unique_ptr<KCThread>> threads;
    {
        EndedThreads& ended = Ended();
        std::lock_guard guard(ended.lock);
        threads.swap(ended.threads);
    }
    // Past its body a thread only returns into the runtime.
    for (const std::unique_ptr<KCThread>& thread : threads) {
        waitFor([&] { return !thread->IsRunning(); });
    }
}

long KCComApartment::LiveApartments() {
    return glbLiveApartments.load();
}

ULONG KCComApartment::AddRef() {
    return ++references_;
}

ULONG KCComApartment::Release() {
    const ULONG left = --references_;
    if (left != 0) {
        return left;
    }
    std::unique_lock guard(lock_);
    if (threadId_ != 0) {
        // The thread deletes the object when it has left its loop.
        if (!stopping_) {
            stopping_ = true;
            ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        }
        return 0;
    }
    guard.unlock();
    delete this;
    return 0;
}

bool KCComApartment::IsRunning() const {
    std::lock_guard guard(lock_);
    return threadId_ != 0;
}

DWORD KCComApartment::GetThreadId() const {
    std::lock_guard guard(lock_);
    return threadId_;
}

BOOL KCComApartment::PostMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageW(GetThreadId(), message, wParam, lParam);
}

bool KCComApartment::HandleMessage(MSG&) {
    return false;
}

bool KCComApartment::Start() {
    auto handshake = std::make_shared<StartHandshake>();
    bool started = false;
    {
        std::lock_guard guard(lock_);
        if (threadId_ != 0) {
            return true;
        }
        if (starting_) {
            return false;
        }
        starting_ = true;
        // A previous thread has left its loop: joining it is short.
        thread_.reset();
        ResetEvent(exitEvent_);
        // The thread sets up its own apartment.
        const int model = KCThread::InitializeCOM(KCThread::kNoCOM);
        thread_ = std::make_unique<KCThread>([this, handshake] { Apartment(*handshake); });
        started = thread_->Start();
        KCThread::InitializeCOM(model);
    }
    bool ready = started;
    if (!started) {
        GlbGetCout(1) << "KCComApartment::Start() cannot create thread (errno=" << errno << ")"
                      << std::endl;
    } else if (WaitForSingleObject(handshake->ready, waitLimitMs_) != WAIT_OBJECT_0) {
        GlbGetCout(1) << "KCComApartment::Start() failed" << std::endl;
        ready = false;
    } else {
        SetEvent(handshake->start);
    }
    std::unique_ptr<KCThread> failed;
    {
        std::lock_guard guard(lock_);
        starting_ = false;
        if (!ready) {
            failed = std::move(thread_);
        }
    }
    // A thread that never confirmed its start ends after its own wait.
    failed.reset();
    return ready;
}

bool KCComApartment::Stop() {
    DWORD id = 0;
    {
        std::lock_guard guard(lock_);
        id = threadId_;
        if (id == 0) {
            return true;
        }
        ::PostThreadMessageW(id, WM_QUIT, 0, 0);
    }
    if (GetCurrentThreadId() == id) {
        return false;
    }
    if (WaitForSingleObject(exitEvent_, waitLimitMs_) != WAIT_OBJECT_0) {
        GlbGetCout(1) << "KCComApartment::Stop() failed" << std::endl;
    }
    return true;
}

void KCComApartment::Apartment(const StartHandshake& handshake) {
    bool inStartup = true;
    bool quit = false;
    bool inCOM = false;
    try {
        KCInitCatchSignal();
        inCOM = SUCCEEDED(CoInitialize(nullptr));
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        {
            std::lock_guard guard(lock_);
            threadId_ = GetCurrentThreadId();
            loopThread_ = KCThread::CurrentId();
        }
        ThreadPreInitialization();
        SetEvent(handshake.ready);
        if (WaitForSingleObject(handshake.start, waitLimitMs_) != WAIT_OBJECT_0) {
            GlbGetCout(1) << "KCComApartment::Apartment() timed out on itsStartEventH" << std::endl;
        } else {
            inStartup = false;
            quit = RunLoop();
        }
    } catch (...) {
        GlbGetCout(1) << "unhandled exception in KCComApartment startup" << std::endl;
    }
    try {
        ThreadCleanup();
    } catch (...) {
        // Cleanup runs whatever happened before; its own failure changes
        // nothing of the ending.
    }
    if (!inStartup && !quit) {
        GlbGetCout(1) << "unhandled exception in KCComApartment" << std::endl;
    }
    FailPending();
    if (inCOM) {
        CoUninitialize();
    }
    bool deleteSelf = false;
    {
        std::lock_guard guard(lock_);
        threadId_ = 0;
        deleteSelf = stopping_;
    }
    SetEvent(exitEvent_);
    if (deleteSelf) {
        delete this;
    }
}

bool KCComApartment::RunLoop() {
    try {
        ThreadInitialization();
        MSG message;
        for (;;) {
            if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
                while (SleepEx(0, TRUE) == WAIT_IO_COMPLETION) {
                }
            }
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == 0) {
                return true;
            }
            if (got == -1) {
                return false;
            }
            if (message.hwnd == nullptr) {
                if (message.message == CreateMsgId()) {
                    InternalCreateInstance(message.lParam);
                } else {
                    HandleMessage(message);
                }
            }
            DispatchMessageW(&message);
        }
    } catch (const std::exception& error) {
        GlbGetCout(1) << "std::exception: " << error.what() << std::endl;
    } catch (...) {
        GlbGetCout(1) << "unhandled exception" << std::endl;
    }
    return false;
}

HRESULT KCComApartment::CreateInstance(Factory factory, REFIID iid, void** out,
                                       IUnknown** created) {
    const DWORD id = GetThreadId();
    if (id == 0) {
        return E_FAIL;
    }
    if (GetCurrentThreadId() == id) {
        const HRESULT hr = factory(nullptr, iid, reinterpret_cast<void**>(created));
        *out = *created;
        return ObjectResult(hr, *out);
    }
    auto data = std::make_shared<CreateObjData>();
    data->factory = std::move(factory);
    data->iid = iid;
    {
        std::lock_guard guard(lock_);
        pending_.push_back(data);
    }
    if (!PostMessageW(CreateMsgId(), 0, reinterpret_cast<LPARAM>(data.get()))) {
        TakeRequest(reinterpret_cast<LPARAM>(data.get()));
        return E_FAIL;
    }
    if (WaitForSingleObject(data->doneEvent, waitLimitMs_) != WAIT_OBJECT_0) {
        GlbGetCout(1) << "KCComApartment::CreateInstance() timed out" << std::endl;
        if (data->Abandon()) {
            return RPC_E_TIMEOUT;
        }
        // The answer came just after the time-out: it is taken.
    }
    if (SUCCEEDED(data->result)) {
        const HRESULT hr = CoGetInterfaceAndReleaseStream(data->stream, iid, out);
        if (FAILED(hr)) {
            return hr;
        }
        *created = data->created;
    }
    return data->result;
}

std::shared_ptr<KCComApartment::CreateObjData> KCComApartment::TakeRequest(LPARAM request) {
    std::lock_guard guard(lock_);
    auto found = std::find_if(pending_.begin(), pending_.end(), [&](const auto& data) {
        return reinterpret_cast<LPARAM>(data.get()) == request;
    });
    if (found == pending_.end()) {
        return nullptr;
    }
    std::shared_ptr<CreateObjData> data = std::move(*found);
    pending_.erase(found);
    return data;
}

void KCComApartment::InternalCreateInstance(LPARAM request) {
    std::shared_ptr<CreateObjData> data = TakeRequest(request);
    if (!data) {
        return;
    }
    IUnknown* made = nullptr;
    IStream* stream = nullptr;
    HRESULT hr =
        ObjectResult(data->factory(nullptr, IID_IUnknown, reinterpret_cast<void**>(&made)), made);
    if (FAILED(hr)) {
        GlbGetCout(1) << "KCComApartment::InternalCreateInstance: cannot create instance ("
                      << static_cast<long>(hr) << ")" << std::endl;
        made = nullptr;
    } else {
        hr = CoMarshalInterThreadInterfaceInStream(data->iid, made, &stream);
        if (FAILED(hr)) {
            GlbGetCout(1) << "KCComApartment::InternalCreateInstance: cannot marshal interface ("
                          << static_cast<long>(hr) << ")" << std::endl;
            stream = nullptr;
        }
        // The stream keeps the object alive; without one nothing does.
        made->Release();
        if (stream == nullptr) {
            made = nullptr;
        }
    }
    if (!data->Finish(hr, stream, made) && stream != nullptr) {
        // The requester gave up: the late object is released here.
        IUnknown* late = nullptr;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, data->iid,
                                                     reinterpret_cast<void**>(&late)))) {
            late->Release();
        }
    }
}

void KCComApartment::FailPending() {
    std::vector<std::shared_ptr<CreateObjData>> pending;
    {
        std::lock_guard guard(lock_);
        pending.swap(pending_);
    }
    for (const auto& data : pending) {
        data->Finish(RPC_E_DISCONNECTED, nullptr, nullptr);
    }
}
