// The face's signal instances, over the store's signals: an instance of a
// schema's signal, kept in Root in the store's own classes for the user who
// made it, with its arguments, its check interval, whether it sends an event
// when raised, and its suspended and raised states.  A new instance is
// suspended and sends an event; evaluating one that is not suspended raises
// it.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_SIGNALOBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_SIGNALOBJECTS_H_

#include <memory>

#include "FaceObject.h"

namespace standin::dcom {

class SignalInstanceObject final : public FaceObject<IKvsSignalInstance> {
  public:
    SignalInstanceObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                         LONG id, KCString signal)
        : FaceObject(std::move(context)),
          session_(std::move(session)),
          id_(id),
          signal_(std::move(signal)) {}

  protected:
    HRESULT ServeGetId(LONG* id) override;
    HRESULT ServeGetName(OLECHAR** name) override;
    HRESULT ServeGetCheckInterval(LONG* interval) override;
    HRESULT ServeSetCheckInterval(LONG interval) override;
    HRESULT ServeGetTransaction(IKvsTransaction** transaction, OLECHAR** name) override;
    HRESULT ServeGetSendEvent(BYTE* sendEvent) override;
    HRESULT ServeSetSendEvent(BYTE sendEvent) override;
    HRESULT ServeGetArguments(VS_FieldValueVector* arguments) override;
    HRESULT ServeSetArguments(const VS_FieldValueVector* arguments) override;
    HRESULT ServeEvaluateNow() override;
    HRESULT ServeSuspend() override;
    HRESULT ServeResume() override;
    HRESULT ServeIsSuspended() override;
    HRESULT ServeHasRaised() override;
    HRESULT ServeDelete() override;

  private:
    // The instance's column of SIGInstance; the refusal when the instance
    // is gone.
    HRESULT Read(const char16_t* column, SQLValue* value) const;
    // Writes one column of the instance in Root.
    HRESULT Write(const char16_t* text, SQLValue value) const;
    HRESULT CallOnInstance(const char16_t* text) const;

    const std::shared_ptr<FaceSession> session_;
    const LONG id_;
    const KCString signal_;
};

// The schema's signals with their arguments.
HRESULT FillSignalInfos(const store::Schema& schema, VS_SignalInfoVector* signals);
// The instances of the session's user.
HRESULT ListSignalInstances(const std::shared_ptr<FaceContext>& context,
                            const std::shared_ptr<FaceSession>& session, ULONG* count,
                            IKvsSignalInstance*** instances);
// A new instance of a signal with its arguments (one per declared argument
// at most) and its check interval in seconds (not negative).
HRESULT CreateSignalInstance(const std::shared_ptr<FaceContext>& context,
                             const std::shared_ptr<FaceSession>& session, LPCOLESTR signal,
                             const VS_FieldValueVector* arguments, LONG interval,
                             IKvsSignalInstance** instance);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_SIGNALOBJECTS_H_
