// KCComCreator: an apartment that makes one object of a class on a given
// machine, and gives up waiting for it after a time limit.  The creation
// goes on in the creator's thread after a time-out; releasing the creator
// ends that thread once the creation returns.
#ifndef COMMIDDLEWARE_APARTMENT_KCCOMCREATOR_H_
#define COMMIDDLEWARE_APARTMENT_KCCOMCREATOR_H_

#include "ComSupport.h"
#include "KCString.h"
#include "apartment/KCComApartment.h"
#include "apartment/KCComGitPtr.h"

class KCComCreator : public KCComApartment {
  public:
    // An object of `clsid` answering `iid` on `host` (empty: this machine).
    KCComCreator(REFCLSID clsid, REFIID iid, const KCString& host,
                 DWORD timeLimitMs = kWaitLimitMs);

    // `out` becomes the object for the calling thread (null when none was
    // made) and the creation's result is returned: CO_E_OBJNOTCONNECTED for
    // a success that leaves the calling thread no object; RPC_E_TIMEOUT,
    // `out` unchanged, when the machine does not answer within the time
    // limit.
    HRESULT CreateInstance(com::Ptr<IUnknown>& out);

  protected:
    ~KCComCreator() override;
    bool HandleMessage(MSG& message) override;
    void ThreadCleanup() override;

  private:
    const CLSID clsid_;
    const IID iid_;
    com::BStr host_;
    const DWORD timeLimitMs_;
    COAUTHINFO authInfo_{};
    COSERVERINFO serverInfo_{};
    HANDLE doneEvent_ = INVALID_HANDLE_VALUE;
    HRESULT result_ = S_OK;
    KCComGitPtr<IUnknown> created_;
};

#endif  // COMMIDDLEWARE_APARTMENT_KCCOMCREATOR_H_
