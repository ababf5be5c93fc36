// The COM middleware's connect over each road to the server's DCOM face in
// this process, and a creation in an apartment of its own for another
// thread.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "ComObjectBase.h"
#include "ComRegistry.h"
#include "DcomFace.h"
#include "InProcessServer.h"
#include "KCSmartPtr.h"
#include "NXApi.h"
#include "NXMiddlewareRows.h"
#include "ObjectStore.h"
#include "SchemaFile.h"
#include "apartment/KCComApartment.h"
#include "registry/APIManager.h"

namespace {

constexpr char kSchema[] = R"(
server Vantrel
database Main
meta People 2.1
type 1 Text KCSTRING
class 1 Person
    field name Text
end
)";

// The face on the machine "far" and in this process, with the registry
// naming its launcher.
class Face {
  public:
    // The registrations are made for the machine name "far", the same name the Daemon and Launcher
    // runs later pass as host, so the two must change together.
    Face() : face_(Store()) {
        APIManager_COM::Instance();
        NXUseWideStrings(1);
        face_.RegisterClasses(u"far");
        com::SetRegistryValue(u"far", u"SOFTWARE\\Classes\\VSLauncher.Vantrel\\CLSID", u"",
                              u"{6B765302-5653-4B56-8A20-565300000002}");
    }

    standin::dcom::DcomFace& Get() { return face_; }

  private:
    // Static because it runs while face_ is still being initialised; it touches no member.
    static std::shared_ptr<standin::store::ObjectStore> Store() {
        std::istringstream in(kSchema);
        std::string error;
        auto schema = standin::store::ParseSchema(in, &error);
        return standin::store::ObjectStore::Open(schema, "", &error);
    }

    standin::dcom::DcomFace face_;
};

// Built on first use and kept for the process, so the registrations happen once however often the
// library reruns a benchmark.
Face& TheFace() {
    static Face face;
    return face;
}

void Connect(benchmark::State& state, const char16_t* host) {
    // Called ahead of the loop so that building the face is not timed.
    TheFace();
    for (auto _ : state) {
        NXSERVER_HDLS* server = NXConnectServer_COM(host, u"Vantrel");
        if (server == nullptr) {
            // SkipWithError does not leave the loop by itself, so the return has to follow.
            state.SkipWithError("the connect failed");
            return;
        }
        // Inside the timed loop: each figure covers a connect and its disconnect.
        NXDisconnectServer_COM(server);
    }
}

void InProcess(benchmark::State& state) {
    // Lives until Connect returns, so it spans each connect made with the empty host.
    standin::dcom::InProcessServer inProcess(TheFace().Get(), u"Vantrel");
    Connect(state, u"");
}
BENCHMARK(InProcess);

void Daemon(benchmark::State& state) {
    Connect(state, u"far");
}
BENCHMARK(Daemon);

void Launcher(benchmark::State& state) {
    // The leading ampersand is all that sets this host apart from Daemon's.
    Connect(state, u"&far");
}
BENCHMARK(Launcher);

class Probe final : public com::Implements<IUnknown> {};

HRESULT MakeProbe(IUnknown*, REFIID iid, void** object) {
    Probe* probe = new Probe;
    const HRESULT hr = probe->QueryInterface(iid, object);
    // Drops the creation reference: on success the caller's remains, on failure the probe goes.
    probe->Release();
    return hr;
}

void CrossApartmentCreation(benchmark::State& state) {
    TheFace();
    KCSmartPtr<KCComApartment> apartment(new KCComApartment);
    // Started before the loop, so iterations share one apartment and its start is not timed.
    apartment->Start();
    for (auto _ : state) {
        IUnknown* made = nullptr;
        IUnknown* inside = nullptr;
        if (FAILED(apartment->CreateInstance(&MakeProbe, IID_IUnknown,
                                             reinterpret_cast<void**>(&made), &inside))) {
            state.SkipWithError("the creation failed");
            return;
        }
        made->Release();
    }
}
BENCHMARK(CrossApartmentCreation);

}  // namespace

BENCHMARK_MAIN();
