// The delta proxy: a delta whose operations are calls of the server's
// IKvsDelta.  One delta is used by one thread at a time.
//
// The proxy keeps where its handle stands in a read of the delta, as the
// SQL road does: a merger, the walk of its changed objects and the object
// the walk stands on.  A call made where it cannot be is refused with -2
// before the server hears of it, so that both roads answer it alike.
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
    // Where the handle stands; each stage but the first lies within the one
    // before it.
    enum class Stage {
        kDefined,   // no merger open
        kMerging,   // a merger open, no walk
        kWalking,   // a walk open, on no object
        kOnObject,  // a walk standing on an object
    };

    APIDelta_COM(IKvsDelta* delta, NXSESSION_HDLS* session);

    // The mapped code of a call on the interface of the calling thread;
    // -3 when the interface cannot be had.
    template <class Call>
    int Send(Call&& call);
    // A copy of a server text in the pool; a null text becomes the empty
    // one.
    const NXChar* Keep(const OLECHAR* text);

    KCComGitPtr<IKvsDelta> delta_;
    Stage stage_ = Stage::kDefined;
    std::vector<DeltaOperInfo> operations_;
    std::vector<RecordField> primaryValues_;
    std::vector<DeltaFieldInfo> fields_;
    TempMemoryPool pool_;
};

#endif  // COMMIDDLEWARE_DELTA_APIDELTA_COM_H_
