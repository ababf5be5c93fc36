// The face's deltas, over the store's delta registry: a delta of a base
// transaction is told its classes (with a filter in native form and member
// fields) and operations, started, and read through a merger: its
// operations, then the changed objects one by one, each with its key
// values, its changed members and the value of any field.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_DELTAOBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_DELTAOBJECTS_H_

#include <memory>
#include <mutex>
#include <vector>

#include "FaceObject.h"

namespace standin::dcom {

class DeltaObject final : public FaceObject<IKvsDelta> {
  public:
    DeltaObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                KCString transaction, KCString name)
        : FaceObject(std::move(context)),
          session_(std::move(session)),
          transaction_(std::move(transaction)),
          name_(std::move(name)) {}

  protected:
    HRESULT ServeDelete() override;
    HRESULT ServeAddClass(LPCOLESTR className, LPCOLESTR filter,
                          const VS_StringVector* members) override;
    HRESULT ServeAddOperation(LPCOLESTR operation) override;
    HRESULT ServeStart() override;
    HRESULT ServeMergerBegin(OLECHAR** readTransaction) override;
    HRESULT ServeMergerTruncate() override;
    HRESULT ServeMergerEnd() override;
    HRESULT ServeGetOperations(VS_DeltaOperInfoVector* operations) override;
    HRESULT ServeBeginObjects(LPCOLESTR className, BYTE all, LONG* count) override;
    HRESULT ServeNextObject(VS_DeltaLObjInfo* object) override;
    HRESULT ServeGetPrimaryValues(BYTE wantOld, VS_FieldValueVector* values) override;
    HRESULT ServeGetFieldValue(LPCOLESTR field, BYTE wantOld, _VS_FieldValue* value) override;
    HRESULT ServeGetChangedFields(VS_DeltaFieldInfoVector* fields) override;
    HRESULT ServeEndObjects() override;

  private:
    // One value of a changed object as the merger lists it: the unique
    // number of its type (0 for the side that a made or deleted object
    // lacks) and its text in UTC.
    struct Listed {
        LONG type = 0;
        bool isNull = true;
        KCString text;
    };
    struct Member {
        KCString name;
        Listed before;
        Listed after;
    };
    struct Changed {
        LONG id = 0;
        KCString className;
        LONG status = 0;
        std::vector<Listed> keysBefore;
        std::vector<Listed> keysAfter;
        std::vector<Member> members;
    };

    // A call of one of the store's delta procedures, with the delta's
    // transaction and name bound.
    StoreResult Call(const char16_t* text, std::vector<BoundParam> params = {}) const;
    // The object the walk stands on, or null.
    const Changed* Current() const;
    void ToServer(const Listed& listed, _VS_FieldValue& out) const;

    const std::shared_ptr<FaceSession> session_;
    const KCString transaction_;
    const KCString name_;

    mutable std::mutex mutex_;
    LONG merger_ = 0;
    KCString readTransaction_;
    std::vector<Changed> objects_;
    // The number of objects stepped onto; the current one is the last.
    std::size_t stepped_ = 0;
};

// A delta of the transaction by name, made or found; a name that no delta
// has is found as no delta at all.
HRESULT CreateDelta(const std::shared_ptr<FaceContext>& context,
                    const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                    LPCOLESTR name, IKvsDelta** delta);
HRESULT FindDelta(const std::shared_ptr<FaceContext>& context,
                  const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                  LPCOLESTR name, IKvsDelta** delta);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_DELTAOBJECTS_H_
