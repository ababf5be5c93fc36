#include "ServerTesting.h"

#include "FaceTesting.h"
#include "NXDispatch.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"

namespace servertest {

namespace {

void KeepEvent(NXEvent* event, UserWord) {
    ReceivedEvent kept{event->type, event->nativeNumber, {}};
    if (event->argCount > 0 && event->args[0].type == NXFT_STRING) {
        kept.text = event->args[0].value.text;
    }
    ServerTest::Received().push_back(kept);
}

}  // namespace

ServerTest::ServerTest(const std::string& schema)
    : store_(facetest::StoreOf(schema.empty() ? facetest::kSchema : schema)), face_(store_) {
    APIManager_COM::Instance();
    NXUseWideStrings(1);
    // The client API's entry points reach the COM middleware.
    glbImplIndex.store(NXMW_COM);
    Shared::Instance().SetLastError(ComLastError::Connect, 0);
    Received().clear();
}

ServerTest::~ServerTest() {
    glbImplIndex.store(NXMW_SQL);
    Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
    Shared::Instance().Clear({ComHandleKind::Server, ComHandleKind::Meta});
}

void ServerTest::CatchEvents() {
    NXRegisterEventCallback(nullptr, &KeepEvent, 0);
}

std::vector<ReceivedEvent>& ServerTest::Received() {
    static std::vector<ReceivedEvent> received;
    return received;
}

int ServerTest::LastConnectError() {
    return Shared::Instance().GetLastError(ComLastError::Connect);
}

}  // namespace servertest
