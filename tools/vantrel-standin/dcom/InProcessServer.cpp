/*
 * Publishes the face's database manager to clients in the same process: the constructor adds the
 * local atom and registers the flyweight maker, and the destructor takes both away.
 */
#include "InProcessServer.h"

#include "KCComFlyweightFactory.h"

namespace standin::dcom {

InProcessServer::InProcessServer(const DcomFace& face, const KCString& serverName)
    : atom_(AddAtomW(serverName.c_str())) {
    KCComFlyweightFactory::UseFactory();
    // The maker captures its own copy of the face, not the constructor's reference.
    KCComFlyweightFactory::RegisterMaker(
        kVSDatabaseManagerClass, [face](IUnknown* outer, IUnknown** object) -> HRESULT {
            if (outer != nullptr) {
                return CLASS_E_NOAGGREGATION;
            }
            IKvsDatabaseManager* manager = face.NewDatabaseManager();
            *object = manager;
            return S_OK;
        });
}

InProcessServer::~InProcessServer() {
    KCComFlyweightFactory::UnregisterMaker(kVSDatabaseManagerClass);
    KCComFlyweightFactory::FreeFactory();
    if (atom_ != 0) {
        DeleteAtom(atom_);
    }
}

}  // namespace standin::dcom
