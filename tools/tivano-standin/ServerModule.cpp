// The integration layer's stand-in as an in-process server library, which a
// registry file names for a host: its classes are the date converter, the
// parser of "java:" display names and the managers of the sample order
// book.
#include "ComClasses.h"
#include "Layer.h"
#include "ManagerFixture.h"

extern "C" __attribute__((visibility("default"))) HRESULT ZtxComGetClassObject(REFCLSID clsid,
                                                                               REFIID iid,
                                                                               void** object) {
    const HRESULT layer = tivano::GetLayerClassObject(clsid, iid, object);
    if (layer != CLASS_E_CLASSNOTAVAILABLE) {
        return layer;
    }
    // A host's managers keep a journal as the tests' do; nothing reads it.
    static const auto journal = std::make_shared<tivano::ManagerJournal>();
    return tivano::GetManagerClassObject(tivano::OrderBookLibraries(), journal, clsid, iid, object);
}
