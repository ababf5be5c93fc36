#include "ServiceWatch.h"

#include <chrono>
#include <future>

#include "ComApartment.h"
#include "Printer.h"

namespace ztxhost {

namespace {

// How often a run is looked at while it goes.
constexpr auto kWatchInterval = std::chrono::milliseconds(10);

}  // namespace

ZTXStatus WatchRun(ZTXService& service, ZTXCollection<ZTXParameter>& parameters,
                   std::ostream& out) {
    auto run = std::async(std::launch::async, [&] {
        const ComApartment apartment;
        return service.vStart(false, parameters);
    });
    ZTXService::Progress shown;
    auto show = [&](const ZTXService::Progress& progress) {
        if (progress.percent != shown.percent || progress.text != shown.text) {
            out << "  " << progress.percent << "%  " << Utf8(progress.text) << '\n';
            shown = progress;
        }
    };
    // An adapter ends the run before it tells its last progress, so a
    // progress read while the run still goes is a step of it; one read
    // after waits for the run's status.
    while (run.wait_for(kWatchInterval) != std::future_status::ready) {
        const ZTXService::Progress progress = service.GetProgress();
        if (service.GetState() == ZTX::kServiceRunning) {
            show(progress);
        }
    }
    const ZTXStatus ran = run.get();
    if (!ran.IsError()) {
        show(service.GetProgress());
    }
    return ran;
}

}  // namespace ztxhost
