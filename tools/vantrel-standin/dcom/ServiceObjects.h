// The face's service instances: a schema's service made in a transaction
// and run there by the face's service runs (FaceServices.h), blocking or
// not as the schema says; a caller of one that does not block polls its
// status, progress and lock status until it ends, and may kill it.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_SERVICEOBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_SERVICEOBJECTS_H_

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FaceObject.h"
#include "FaceServices.h"

namespace standin::dcom {

class ServiceInstanceObject final : public FaceObject<IKvsService> {
  public:
    ServiceInstanceObject(std::shared_ptr<FaceContext> context,
                          std::shared_ptr<FaceSession> session, KCString transaction,
                          const store::Service& service)
        : FaceObject(std::move(context)),
          session_(std::move(session)),
          transaction_(std::move(transaction)),
          service_(service) {}

  protected:
    HRESULT ServeIsBlocking() override;
    HRESULT ServeHasReturnValue() override;
    HRESULT ServeIsPrivate() override;
    HRESULT ServeIsExecutable() override;
    HRESULT ServeGetArgumentInfos(VS_SvcArgInfoVector* arguments) override;
    HRESULT ServeGetReturnType(VS_FieldType* type) override;
    HRESULT ServeStart(const VS_SvcArgValueVector* arguments) override;
    HRESULT ServeKill() override;
    HRESULT ServeGetProgress(OLECHAR** text, SHORT* percent) override;
    HRESULT ServeGetStatus(LONG* status) override;
    HRESULT ServeGetLockStatus(OLECHAR** text, LONG* status) override;
    HRESULT ServeGetReturnValue(_VS_FieldValue* value) override;

  private:
    // What the instance's last run told; nothing before a start.
    RunNews News();
    // Nothing when the arguments fit the service's: as many as it declares
    // at most, arrays where it wants arrays, every value one the store can
    // take; else the refusal of the first that does not.  The runs judge
    // whether the mandatory ones are given.
    Error Misfit(const VS_SvcArgValueVector& arguments) const;
    // The names of the service's arguments that `arguments` gives values.
    std::vector<KCString> GivenNames(const VS_SvcArgValueVector& arguments) const;

    const std::shared_ptr<FaceSession> session_;
    const KCString transaction_;
    const store::Service& service_;

    std::mutex mutex_;
    // The value a blocking run returned, or the number of the last run that
    // did not block.
    std::optional<SQLValue> returned_;
    LONG runNumber_ = 0;
    // The news of the instance's last start; none before it starts.
    FaceServices::Ticket news_;
};

// An instance of the schema's service of that name; unknown names are
// refused (9011).
HRESULT CreateService(const std::shared_ptr<FaceContext>& context,
                      const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                      LPCOLESTR name, IKvsService** service);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_SERVICEOBJECTS_H_
