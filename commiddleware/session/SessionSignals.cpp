/*
 * Creates signals for a session and lists the ones it has, passing the session's server interface
 * to APISignal_COM for both. Listing also hands over a resolver that turns a server transaction
 * and its name into a transaction handle. The handles found are kept in instanciatedSignals_, so
 * each listing replaces the one before.
 */
#include <functional>

#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "server/ComErrors.h"
#include "session/APISession_COM.h"
#include "signal/APISignal_COM.h"
#include "transaction/APITransaction_COM.h"

namespace {

// The transaction a signal of the session runs in, as the server names it: a
// registered transaction of that name, or else a new one of the session over
// the interface the server gave.  The session is looked up at each call, so
// that a signal that outlives its session asks nothing of it.
APISignal_COM::TransactionOf TransactionsOf(NXSESSION_HDLS* sessionH) {
    return [sessionH](IKvsTransaction* transaction, const KCString& name) -> NXTRNHDL_HDLS* {
        if (KCSmartPtr<APITransaction_COM> found = APITransaction_COM::GetAPIObject(name)) {
            return found->GetHandle();
        }
        KCSmartPtr<APISession_COM> session = GetAPIObject<APISession_COM>(sessionH);
        if (!session || transaction == nullptr) {
            return nullptr;
        }
        KCSmartPtr<APITransaction_COM> made(
            new APITransaction_COM(*session, APITransaction_COM::GetNewTrnHdl(), name.c_str()));
        made->SetPtr(APIManager_COM::Instance(), transaction);
        return made->IsValid() ? made->GetHandle() : nullptr;
    };
}

}  // namespace

NXSIGNAL_HDLS* APISession_COM::InstanciateSignal(const KCString& name, const SvcArgVal* arguments,
                                                 UINT count, LONG interval,
                                                 NXTRNHDL_HDLS* version) {
    KCSmartPtr<APITransaction_COM> transaction;
    com::Ptr<IKvsTransaction> versionI;
    if (version != nullptr) {
        transaction = GetAPIObject<APITransaction_COM>(version);
        // A version handle that no longer resolves ends the call here, before the server is asked,
        // instead of falling back to the root transaction.
        if (!transaction) {
            return nullptr;
        }
        versionI = transaction->GetPtr();
    }
    const com::Ptr<IKvsSession> session = session_.GetPtr();
    return APISignal_COM::Instantiate(GetSessionHandle(), session.Get(), name, arguments, count,
                                      interval, transaction ? version : GetRootTrnE(),
                                      versionI.Get());
}

NXSIGNAL_HDLS** APISession_COM::GetInstanciatedSignals(NXTRNHDL_HDLS* version, UINT& count) {
    NXSESSION_HDLS* const handle = GetSessionHandle();
    const com::Ptr<IKvsSession> session = session_.GetPtr();
    // Without a server interface the code is an error, but the loop below still runs and lists the
    // handles already registered for the session.
    const int code = session ? APISignal_COM::LoadInstanciatedSignals(handle, session.Get(),
                                                                      TransactionsOf(handle))
                             : MapHRESULTToErrorCode(CO_E_OBJNOTCONNECTED, NXRC_UNDEFINED_ERROR);
    Shared::Instance().SetLastError(ComLastError::Session, code);
    instanciatedSignals_.clear();
    for (NXSIGNAL_HDLS* signalH : APISignal::HandlesOf(handle)) {
        KCSmartPtr<APISignal> signal = APISignal::GetAPIObject(signalH);
        // A null version lets every signal of the session through; otherwise only those whose root
        // transaction is exactly that handle.
        if (signal && (version == nullptr || signal->GetRootTransaction() == version)) {
            instanciatedSignals_.push_back(signalH);
        }
    }
    count = static_cast<UINT>(instanciatedSignals_.size());
    // The array belongs to the session and holds only until the next listing clears it; callers
    // must not free it. An empty list gives null with a count of 0.
    return instanciatedSignals_.empty() ? nullptr : instanciatedSignals_.data();
}
