// Server notifications through a dispatcher: 100,000 session events copied
// out of the server's batches, queued, and delivered to a session's own
// callback (the API's function behind its wrapper, narrow texts) by a
// caller's flush.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "events/NotificationDispatcher.h"
#include "events/VSNotificationQueue.h"
#include "events/tests/ServerBatch.h"
#include "registry/ComEventCallback.h"
#include "registry/Shared.h"
#include "session/APISession_COM.h"

namespace {

constexpr LONG kSession = 4;
constexpr int kBatches = 100;
constexpr int kEventsPerBatch = 1000;

std::int64_t delivered = 0;

void CountEvent(NXEvent* event, UserWord) {
    delivered += event->argCount;
}

void BM_DeliverEvents(benchmark::State& state) {
    const LONG code = static_cast<LONG>(state.range(0));
    auto* handle = reinterpret_cast<NXSESSION_HDLS*>(std::uintptr_t{kSession});
    KCSmartPtr<APISession_COM> session(new APISession_COM(nullptr, KCString(u"db"), nullptr));
    Shared::Instance().Register(ComHandleKind::Session, handle, KCSmartPtr<APIBase>(session.get()));
    session->RegisterEventCallBack(NewComEventCallback(&CountEvent), 0);

    comtest::ServerBatch built;
    for (int i = 0; i < kEventsPerBatch; ++i) {
        built.Event(kSession, code, {u"Pump", u"17"});
    }
    VS_NotificationBatch batch = built.Take();
    KCSmartPtr<NotificationDispatcher> dispatcher(new NotificationDispatcher);
    for (auto _ : state) {
        for (int i = 0; i < kBatches; ++i) {
            dispatcher->QueueNotification(CopyNotifications(batch, VSNotificationRoad::Pushed));
        }
        dispatcher->FlushQueue();
    }
    benchmark::DoNotOptimize(delivered);
    state.SetItemsProcessed(state.iterations() * kBatches * kEventsPerBatch);
    ComFree(batch);
    Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
    Shared::Instance().Unregister(ComHandleKind::Session, handle);
}

// 105: a class change with two string arguments; 110: a signal's value.
BENCHMARK(BM_DeliverEvents)->Arg(105)->Arg(110)->Unit(benchmark::kMillisecond);

}  // namespace
