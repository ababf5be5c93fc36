// The delta proxy: a delta whose operations are calls of the server's
// IKvsDelta.  One delta is used by one thread at a time.
#ifndef COMMIDDLEWARE_DELTA_APIDELTA_COM_H_
#define COMMIDDLEWARE_DELTA_APIDELTA_COM_H_

#include <vector>

#include "ComSupport.h"
#include "apartment/KCComGitPtr.h"
#include "core/TempMemoryPool.h"
#include "delta/APIDelta.h"
#include "interfaces/VSInterfaces.h"

class APIDelta_COM final : public APIDelta {
  public:
    // The handle of a new registered delta of `session` over the server's
    // `delta`; null for none.
    static NXDELTA_HDLS* Create(IKvsDelta* delta, NXSESSION_HDLS* session);
    // Makes (or finds) the delta `name` of `transaction`, a transaction of
    // `session`; on 0 *made receives the handle of the registered delta,
    // null when the server found none.
    static int Open(IKvsTransaction* transaction, NXSESSION_HDLS* session, const KCString& name,
                    bool make, NXDELTA_HDLS** made);

    ~APIDelta_COM() override;

    int Delete() override;
    int AddClass(const KCString& className, const KCSmartPtr<APICondition>& condition,
                 int memberCount, const NXChar* const* members) override;
    int AddOper(const KCString& operation) override;
    int Start() override;
    int MergerBegin(const NXChar** readTransaction) override;
    int MergerTruncate() override;
    int MergerEnd() override;
    int GetOperInfoV(int& count, const DeltaOperInfo*& operations) override;
    int LObjItrBegin(const KCString& className, bool all, int* count) override;
    int LObjItrNext(DeltaLObjInfo& object) override;
    int LObjItrGetPrimaryValueV(bool wantOld, int& count, const RecordField*& values) override;
    int LObjItrGetFieldValue(const KCString& field, bool wantOld, RecordField& value) override;
    int LObjItrGetFieldInfoV(int& count, const DeltaFieldInfo*& fields) override;
    int LObjItrEnd() override;

  private:
    APIDelta_COM(IKvsDelta* delta, NXSESSION_HDLS* session);

    // The mapped code of a call on the interface of the calling thread;
    // -3 when the interface cannot be had.
    template <class Call>
    int Send(Call&& call);
    // A copy of a server text in the pool; a null text becomes the empty
    // one.
    const NXChar* Keep(const OLECHAR* text);

    KCComGitPtr<IKvsDelta> delta_;
    std::vector<DeltaOperInfo> operations_;
    std::vector<RecordField> primaryValues_;
    std::vector<DeltaFieldInfo> fields_;
    TempMemoryPool pool_;
};

#endif  // COMMIDDLEWARE_DELTA_APIDELTA_COM_H_
