// The groups of steps the host knows.  A new group adds its source and one
// line here.
#include "StepTable.h"

namespace ztxhost {

void RegisterAdapterSteps(StepTable& table);
void RegisterConnectSteps(StepTable& table);
void RegisterClassSteps(StepTable& table);
void RegisterObjectSteps(StepTable& table);
void RegisterServiceSteps(StepTable& table);
void RegisterIterateSteps(StepTable& table);
void RegisterTransactionSteps(StepTable& table);
void RegisterDeltaSteps(StepTable& table);

void RegisterAllSteps(StepTable& table) {
    RegisterAdapterSteps(table);
    RegisterConnectSteps(table);
    RegisterClassSteps(table);
    RegisterObjectSteps(table);
    RegisterServiceSteps(table);
    RegisterIterateSteps(table);
    RegisterTransactionSteps(table);
    RegisterDeltaSteps(table);
}

}  // namespace ztxhost
