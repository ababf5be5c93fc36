// A meta model of a server, as the client API's meta handle stands for it.
// Metas are made only when a server's meta cache is filled; releasing one
// makes every server ask its server again at its next request.
#ifndef COMMIDDLEWARE_SERVER_APIMETA_H_
#define COMMIDDLEWARE_SERVER_APIMETA_H_

#include <cstdint>

#include "KCString.h"
#include "NXApiTypes.h"
#include "records/VSRecords.h"
#include "registry/APIBase.h"

class APIMeta : public APIBase {
  public:
    // Registers the new meta under the next handle of the process.
    APIMeta(const KCString& name, const KCString& version);

    const KCString& GetName() const { return name_; }
    const KCString& GetVersion() const { return version_; }
    NXMETA_HDLS* GetHandle() const { return handle_; }

    // Unregisters the meta and makes every server's meta cache stale.
    void FreeHandle();

    // Counts the releases of metas in the process: a meta cache built
    // before the latest one is stale.
    static std::uint64_t CacheGeneration();

  private:
    const KCString name_;
    const KCString version_;
    NXMETA_HDLS* const handle_;
};

// The model of a meta handle, pointing at the meta's own texts (no copies);
// both null for an unknown or null handle.
void GetMetaModel(NXMETA_HDLS* meta, VS_MetaModel& model);

#endif  // COMMIDDLEWARE_SERVER_APIMETA_H_
