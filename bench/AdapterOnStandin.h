// A connection through the Vantrel adapter to a stand-in whose object store
// serves a schema, in this process: what the adapter's benchmarks measure
// against.
#ifndef BENCH_ADAPTERONSTANDIN_H_
#define BENCH_ADAPTERONSTANDIN_H_

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "SchemaFile.h"
#include "StandinServer.h"
#include "StoreServer.h"
#include "VantAdapter.h"
#include "VantConnection.h"
#include "WinServices.h"

namespace benchsupport {

// The stand-in serving `schema` from its object store, and a connection to
// it as Admin made by a Vantrel adapter, for as long as it lives.
class AdapterOnStandin {
  public:
    explicit AdapterOnStandin(const std::string& schema) {
        std::istringstream text(schema);
        std::string error;
        server_ =
            standin::store::StartStoreServer(standin::store::ParseSchema(text, &error), &error);
        if (server_ == nullptr) {
            std::cerr << "no server: " << error << "\n";
            return;
        }
        DllMain(win::ModuleOf(reinterpret_cast<const void*>(&Anchor)), kProcessAttach, nullptr);
        adapter_ = std::make_unique<VantAdapter>();
        ZTXCollection<ZTXProperty> properties;
        const std::string host = "127.0.0.1;Port=" + std::to_string(server_->DaemonPort());
        properties.Set(u"Host", ZTXData(KCString::FromUTF8(host).str()));
        properties.Set(u"Server", ZTXData(u"Vantrel"));
        properties.Set(u"User", ZTXData(u"Admin"));
        properties.Set(u"Password", ZTXData(u"secret"));
        connection_ = dynamic_cast<VantConnection*>(adapter_->vNewConnection(u"bench", properties));
        if (connection_ == nullptr) {
            std::cerr << "no connection to the stand-in\n";
        }
    }
    ~AdapterOnStandin() {
        if (connection_ != nullptr) {
            connection_->Release();
        }
        if (adapter_ != nullptr) {
            adapter_.reset();
            DllMain(nullptr, kProcessDetach, nullptr);
        }
        if (server_ != nullptr) {
            server_->Stop();
        }
    }
    AdapterOnStandin(const AdapterOnStandin&) = delete;
    AdapterOnStandin& operator=(const AdapterOnStandin&) = delete;

    // Null when the server or the connection could not be had.
    VantConnection* Connection() const { return connection_; }
    standin::StandinServer& Server() const { return *server_; }

  private:
    static void Anchor() {}

    std::unique_ptr<standin::StandinServer> server_;
    std::unique_ptr<VantAdapter> adapter_;
    VantConnection* connection_ = nullptr;
};

}  // namespace benchsupport

#endif  // BENCH_ADAPTERONSTANDIN_H_
