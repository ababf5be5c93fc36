// The integration layer's stand-in as an in-process server library, which a
// registry file names for a host: its classes are the date converter and
// the parser of "java:" display names.
#include "ComClasses.h"
#include "Layer.h"

extern "C" __attribute__((visibility("default"))) HRESULT ZtxComGetClassObject(REFCLSID clsid,
                                                                               REFIID iid,
                                                                               void** object) {
    return tivano::GetLayerClassObject(clsid, iid, object);
}
