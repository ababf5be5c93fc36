#include "server/ConnectionLoss.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "ComApartments.h"

namespace {

// The watches alive; a plain namespace-scope object, so that nothing is left
// behind when the library is unloaded.
struct Watches {
    std::mutex lock;
    std::vector<const std::function<void()>*> onLoss;
};
Watches watches;

}  // namespace

bool IsConnectionLost(HRESULT hr) {
    constexpr int kFacilityRpc = 1;
    const auto bits = static_cast<DWORD>(hr);
    return (hr < 0 && ((bits >> 16) & 0x1FFF) == kFacilityRpc) || hr == CO_E_OBJNOTCONNECTED ||
           bits == 0x800706BA /* RPC server unavailable */ ||
           bits == 0x800706BE /* remote call failed */ ||
           bits == 0x800706BF /* remote call failed, not run */;
}

void RaiseConnectionLoss(HRESULT hr) {
    if (!IsConnectionLost(hr)) {
        return;
    }
    std::lock_guard<std::mutex> hold(watches.lock);
    for (const std::function<void()>* onLoss : watches.onLoss) {
        (*onLoss)();
    }
}

ConnectionLossWatch::ConnectionLossWatch(std::function<void()> onLoss)
    : onLoss_(std::move(onLoss)) {
    std::lock_guard<std::mutex> hold(watches.lock);
    watches.onLoss.push_back(&onLoss_);
}

ConnectionLossWatch::~ConnectionLossWatch() {
    // Taken under the lock, so that once the watch is gone its function is
    // never run again.
    std::lock_guard<std::mutex> hold(watches.lock);
    watches.onLoss.erase(std::find(watches.onLoss.begin(), watches.onLoss.end(), &onLoss_));
}
