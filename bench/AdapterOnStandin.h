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

// A Vantrel adapter, its library's entry routine run as the loader runs it,
// and one connection it made as Admin, for as long as it lives.
class AdapterConnection {
  public:
    AdapterConnection(const std::string& host, const ZTXString& password) {
        DllMain(win::ModuleOf(reinterpret_cast<const void*>(&Anchor)), kProcessAttach, nullptr);
        adapter_ = std::make_unique<VantAdapter>();
        ZTXCollection<ZTXProperty> properties;
        properties.Set(u"Host", ZTXData(KCString::FromUTF8(host).str()));
        properties.Set(u"Server", ZTXData(u"Vantrel"));
        properties.Set(u"User", ZTXData(u"Admin"));
        properties.Set(u"Password", ZTXData(password));
        connection_ = dynamic_cast<VantConnection*>(adapter_->vNewConnection(u"bench", properties));
        if (connection_ == nullptr) {
            std::cerr << "no connection through the adapter to " << host << "\n";
        }
    }
    ~AdapterConnection() {
        if (connection_ != nullptr) {
            connection_->Release();
        }
        adapter_.reset();
        DllMain(nullptr, kProcessDetach, nullptr);
    }
    AdapterConnection(const AdapterConnection&) = delete;
    AdapterConnection& operator=(const AdapterConnection&) = delete;

    // Null when the adapter gave no connection.
    VantConnection* Connection() const { return connection_; }

  private:
    static void Anchor() {}

    std::unique_ptr<VantAdapter> adapter_;
    VantConnection* connection_ = nullptr;
};

// The stand-in serving `schema`, or a store of the caller's, from its object
// store, and a connection to it through the adapter.
class AdapterOnStandin {
  public:
    explicit AdapterOnStandin(const std::string& schema) {
        std::istringstream text(schema);
        std::string error;
        Start(standin::store::StartStoreServer(standin::store::ParseSchema(text, &error), &error),
              error);
    }
    explicit AdapterOnStandin(const std::shared_ptr<standin::store::ObjectStore>& store) {
        std::string error;
        Start(standin::store::StartStoreServer(store, &error), error);
    }
    ~AdapterOnStandin() {
        adapter_.reset();
        if (server_ != nullptr) {
            server_->Stop();
        }
    }
    AdapterOnStandin(const AdapterOnStandin&) = delete;
    AdapterOnStandin& operator=(const AdapterOnStandin&) = delete;

    // Null when the server or the connection could not be had.
    VantConnection* Connection() const { return adapter_ ? adapter_->Connection() : nullptr; }
    standin::StandinServer& Server() const { return *server_; }

  private:
    void Start(std::unique_ptr<standin::StandinServer> server, const std::string& error) {
        server_ = std::move(server);
        if (server_ == nullptr) {
            std::cerr << "no server: " << error << "\n";
            return;
        }
        adapter_ = std::make_unique<AdapterConnection>(
            "127.0.0.1;Port=" + std::to_string(server_->DaemonPort()), u"secret");
    }

    std::unique_ptr<standin::StandinServer> server_;
    std::unique_ptr<AdapterConnection> adapter_;
};

}  // namespace benchsupport

#endif  // BENCH_ADAPTERONSTANDIN_H_
