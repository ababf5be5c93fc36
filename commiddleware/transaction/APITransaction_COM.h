// The transaction proxy: a transaction whose operations are calls of the
// server's transaction interface, kept as an interface cookie so that any
// apartment may call it.  It is valid while it holds the interface; a
// rollback gives the interface up, a commit that ends the transaction keeps
// it but makes the transaction dead, and every operation that changes the
// server's state refuses a dead one with -3.
#ifndef COMMIDDLEWARE_TRANSACTION_APITRANSACTION_COM_H_
#define COMMIDDLEWARE_TRANSACTION_APITRANSACTION_COM_H_

#include "ComSupport.h"
#include "apartment/KCComGitPtr.h"
#include "interfaces/VSInterfaces.h"
#include "transaction/APITransaction.h"

class APIManager;
class APISession;
class APISession_COM;

class APITransaction_COM : public APITransaction {
  public:
    // A root of `session` under `handle` (GetNewTrnHdl), named `name`, or
    // "ROOT" when `name` is null.  SetPtr registers it.
    APITransaction_COM(const APISession& session, NXTRNHDL_HDLS* handle, const OLECHAR* name);
    // Asks the server to start a child of `parent` named `name` with `flags`.
    // A started child has a new handle, the server's name for it and is
    // registered; a refused one is not, and its code becomes the parent's
    // start error.
    APITransaction_COM(KCSmartPtr<APITransaction> parent, LONG flags, const KCString& name);
    ~APITransaction_COM() override;

    // Handles of every transaction of the process, roots and children, from
    // one counter: 4, 8, 12 and so on, never given twice.
    static NXTRNHDL_HDLS* GetNewTrnHdl();
    // The registered transaction of that exact name, the one of the highest
    // handle when several have it; null when none.
    static KCSmartPtr<APITransaction_COM> GetAPIObject(const KCString& name);

    // Keeps `transaction` (replacing what was held) and registers this when
    // it is not null.
    void SetPtr(APIManager& manager, IKvsTransaction* transaction);
    void SetPtr(IKvsTransaction* transaction);
    // The interface for the calling apartment; null without one.
    com::Ptr<IKvsTransaction> GetPtr() const { return transaction_.GetPtr(); }
    // Gives the interface up.
    void ReleaseTransaction();
    // Null when the owning session is no longer registered.
    KCSmartPtr<APISession_COM> GetSessionObj() const;

    bool IsValid() const override { return transaction_.HasInterface(); }
    bool IsAlive() const { return IsValid() && !dead_; }

    // Whatever the server answers, the dependents are freed and the
    // interface given up.
    int Rollback() override;
    int SetDescription(const KCString& text) override;
    LONG GetFlags() override;
    int Link(LONG recordId1, const KCString& index, LONG recordId2) override;
    int UnLink(LONG recordId1, const KCString& index, LONG recordId2) override;
    int Lock(APITransaction* unlockWith, UINT timeout, const KCString* table) override;
    KCString OnExecuteScript(const KCString& script) override;

  protected:
    void LoadLastErrors() override;

  private:
    // The result of `call` on the interface of the calling apartment;
    // CO_E_OBJNOTCONNECTED when the apartment cannot have it.
    template <class Call>
    HRESULT OnTransaction(Call call) const {
        com::Ptr<IKvsTransaction> transaction = GetPtr();
        return transaction ? call(*transaction.Get()) : CO_E_OBJNOTCONNECTED;
    }

    KCComGitPtr<IKvsTransaction> transaction_;
    bool dead_ = false;
};

#endif  // COMMIDDLEWARE_TRANSACTION_APITRANSACTION_COM_H_
