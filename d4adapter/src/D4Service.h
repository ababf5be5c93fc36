// D4Service: a service operation of a business-object manager, run as a
// framework service.
//
// A run calls the operation once, on the caller's thread, with the input
// parameters, and fills the output parameters and "ReturnValue" from its
// result.  Services run only synchronously and cannot be stopped.
#ifndef D4ADAPTER_SRC_D4SERVICE_H_
#define D4ADAPTER_SRC_D4SERVICE_H_

#include "ZTXService.h"

class D4Operation;

class D4Service : public ZTXService {
  public:
    // `operation` belongs to its manager, which outlives the service.
    D4Service(const ZTXString& name, ZTXConnection* connection, D4Operation& operation);

    // 3067 for an asynchronous run, without calling anything.  A run ends
    // in the finished state whether the call succeeded or not.
    ZTXStatus vStart(bool asynchronous, ZTXCollection<ZTXParameter>& parameters) override;
    // Always 3066: nothing can stop a call once it is made.
    ZTXStatus vStop() override;

  private:
    // Success when every input operand has a parameter whose value is of
    // its type, and not null where the input is mandatory; otherwise the
    // reason, and the operation is not called.
    ZTXStatus CheckInputs(const ZTXCollection<ZTXParameter>& parameters) const;
    ZTXStatus Run(ZTXCollection<ZTXParameter>& parameters);

    D4Operation& operation_;
};

#endif  // D4ADAPTER_SRC_D4SERVICE_H_
