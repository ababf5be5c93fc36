// KCComApartment: a thread with a single-threaded apartment and a message
// loop of its own, which creates COM objects inside itself and hands them to
// other threads as marshalled interfaces.  Counted: the last Release of a
// running apartment asks its thread to end, and the thread deletes the
// object when it has left the loop; the last Release of one that does not
// run deletes it at once.
#ifndef COMMIDDLEWARE_APARTMENT_KCCOMAPARTMENT_H_
#define COMMIDDLEWARE_APARTMENT_KCCOMAPARTMENT_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ComApartments.h"
#include "ComThreads.h"
#include "KCThread.h"

class KCComApartment {
  public:
    // Makes an object aggregated by `outer` (null here), answering `iid`.
    using Factory = std::function<HRESULT(IUnknown* outer, REFIID iid, void** object)>;

    // The longest wait of a start, a stop and a creation across threads.
    static constexpr DWORD kWaitLimitMs = 60000;

    KCComApartment();
    KCComApartment(const KCComApartment&) = delete;
    KCComApartment& operator=(const KCComApartment&) = delete;

    ULONG AddRef();
    ULONG Release();

    // Starts the thread and waits until its loop is ready; true at once
    // when it runs.
    bool Start();
    // Asks the thread to end and waits for it; false when called on the
    // apartment's own thread, which cannot wait for itself.
    bool Stop();
    bool IsRunning() const;

    // Creates an object with `factory` inside the apartment: *out is the
    // interface `iid` for the calling thread, *created the object as the
    // apartment sees it (valid only there, not counted for the caller).
    // E_FAIL when the apartment does not run; RPC_E_TIMEOUT when the
    // apartment does not answer within the wait limit, and the object it
    // may still make is then released there.
    HRESULT CreateInstance(Factory factory, REFIID iid, void** out, IUnknown** created);

    // Posts a thread message to the apartment's thread.
    BOOL PostMessageW(UINT message, WPARAM wParam, LPARAM lParam);

    // Every wait of this apartment (start, stop, creation) ends after
    // `milliseconds` instead of kWaitLimitMs.
    void SetWaitLimit(DWORD milliseconds) { waitLimitMs_ = milliseconds; }
    DWORD GetWaitLimit() const { return waitLimitMs_; }

    // The number of apartment objects that exist in the process.
    static long LiveApartments();
    // Waits at most `milliseconds` for every apartment to go and for the
    // threads of those that deleted themselves to leave their bodies, so
    // that no thread runs this library's code once it is unloaded.
    static void WaitForEndedThreads(DWORD milliseconds);

  protected:
    virtual ~KCComApartment();

    // On the apartment's thread: before the start is confirmed, before the
    // loop and after it.
    virtual void ThreadPreInitialization() {}
    virtual void ThreadInitialization() {}
    virtual void ThreadCleanup() {}
    // A thread message other than a creation request; true when handled.
    virtual bool HandleMessage(MSG& message);

    DWORD GetThreadId() const;

  private:
    struct CreateObjData;
    struct StartHandshake;

    // The thread's body; RunLoop is true when WM_QUIT ended the loop.
    void Apartment(const StartHandshake& handshake);
    bool RunLoop();
    void InternalCreateInstance(LPARAM request);
    std::shared_ptr<CreateObjData> TakeRequest(LPARAM request);
    // Answers the requests that the ended loop will never take.
    void FailPending();

    HANDLE exitEvent_;
    DWORD threadId_ = 0;
    std::atomic<ULONG> references_{0};
    bool stopping_ = false;
    bool starting_ = false;
    mutable std::recursive_mutex lock_;
    std::unique_ptr<KCThread> thread_;
    // The core library's id of the thread that runs the loop, kept after it
    // ends.
    DWORD loopThread_ = 0;
    std::atomic<DWORD> waitLimitMs_{kWaitLimitMs};
    // Creation requests posted and not yet taken by the thread; a request
    // whose requester gave up lives on here, never on a stack that is gone.
    std::vector<std::shared_ptr<CreateObjData>> pending_;
};

#endif  // COMMIDDLEWARE_APARTMENT_KCCOMAPARTMENT_H_
