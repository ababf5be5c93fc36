/*
 * Keeps the side of a signal that is the same whatever carries its calls: its attributes, its
 * handle in the shared registry and the lookups by session. A derived class calls MarkAsValid once
 * its signal is usable, and from then on the handle leads to the object until FreeHandle. The
 * attribute getters take the lock, let the derived LoadAttributes fill in what is missing and
 * return a copy.
 */
#include "signal/APISignal.h"

#include <algorithm>
#include <cstdint>

#include "registry/Shared.h"

namespace {

// The result is a snapshot whose smart pointers keep the signals alive, so a caller may unregister
// them while it walks the list.
std::vector<KCSmartPtr<APISignal>> SignalsOf(NXSESSION_HDLS* session) {
    std::vector<KCSmartPtr<APISignal>> signals;
    for (const KCSmartPtr<APIBase>& object : Shared::Instance().Objects(ComHandleKind::Signal)) {
        auto* signal = static_cast<APISignal*>(object.get());
        if (signal->GetSession() == session) {
            signals.emplace_back(signal);
        }
    }
    // Handles are counter values, not addresses, so ordering them as integers gives the order of
    // registration.
    std::sort(signals.begin(), signals.end(), [](const auto& a, const auto& b) {
        return reinterpret_cast<std::uintptr_t>(a->GetHandle()) <
               reinterpret_cast<std::uintptr_t>(b->GetHandle());
    });
    return signals;
}

}  // namespace

APISignal::APISignal(NXSESSION_HDLS* session, const KCString& name, LONG interval,
                     NXTRNHDL_HDLS* rootTransaction)
    : name_(name),
      interval_(interval),
      rootTransaction_(rootTransaction),
      session_(session),
      attributesKnown_(true) {
    // Runs before the derived constructor's body, which can then store its own code over this 0.
    SetLastErrorCode(0);
}

APISignal::APISignal(NXSESSION_HDLS* session, LONG signalId)
    : signalId_(signalId), session_(session), attributesKnown_(false) {
    SetLastErrorCode(0);
}

KCSmartPtr<APISignal> APISignal::GetAPIObject(NXSIGNAL_HDLS* handle) {
    return ::GetAPIObject<APISignal>(handle);
}

int APISignal::GetLastErrorCode() {
    return Shared::Instance().GetLastError(ComLastError::Signal);
}

void APISignal::SetLastErrorCode(int code) {
    Shared::Instance().SetLastError(ComLastError::Signal, code);
}

bool APISignal::Search(LONG id, NXSESSION_HDLS* session) {
    const std::vector<KCSmartPtr<APISignal>> signals = SignalsOf(session);
    return std::any_of(signals.begin(), signals.end(),
                       [id](const auto& signal) { return signal->GetSignalId() == id; });
}

std::vector<NXSIGNAL_HDLS*> APISignal::HandlesOf(NXSESSION_HDLS* session) {
    std::vector<NXSIGNAL_HDLS*> handles;
    for (const KCSmartPtr<APISignal>& signal : SignalsOf(session)) {
        handles.push_back(signal->GetHandle());
    }
    return handles;
}

void APISignal::FreeSignalsOf(NXSESSION_HDLS* session) {
    for (const KCSmartPtr<APISignal>& signal : SignalsOf(session)) {
        signal->FreeHandle();
    }
}

NXSIGNAL_HDLS* APISignal::GetNextNewHandle() {
    return NewComHandle<NXSIGNAL_HDLS>();
}

KCString APISignal::GetSignalName() {
    // Held across the load, so that two threads do not both read from the server. The mutex is not
    // recursive: LoadAttributes must not call these getters.
    std::lock_guard<std::mutex> hold(attributesLock_);
    LoadAttributes();
    return name_;
}

LONG APISignal::GetCheckInterval() {
    std::lock_guard<std::mutex> hold(attributesLock_);
    LoadAttributes();
    return interval_;
}

NXTRNHDL_HDLS* APISignal::GetRootTransaction() {
    std::lock_guard<std::mutex> hold(attributesLock_);
    LoadAttributes();
    return rootTransaction_;
}

// Takes the lock itself, so it must not be called from LoadAttributes. It does not mark the
// attributes as known: a first load that comes later replaces this interval with the server's.
void APISignal::StoreCheckInterval(LONG interval) {
    std::lock_guard<std::mutex> hold(attributesLock_);
    interval_ = interval;
}

// handle_ keeps its value, so GetHandle still returns the old handle afterwards.
void APISignal::FreeHandle() {
    Shared::Instance().Unregister(ComHandleKind::Signal, handle_);
}

// Takes no lock, because LoadAttributes calls it with attributesLock_ already held.
void APISignal::SetAttributes(const KCString& name, LONG interval, NXTRNHDL_HDLS* rootTransaction) {
    name_ = name;
    interval_ = interval;
    rootTransaction_ = rootTransaction;
    attributesKnown_ = true;
}

void APISignal::MarkAsValid() {
    handle_ = GetNextNewHandle();
    Shared::Instance().Register(ComHandleKind::Signal, handle_, KCSmartPtr<APIBase>(this));
}
