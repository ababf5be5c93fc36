#include "D4Adapter.h"

#include <new>

const char16_t D4AdapterName[] = u"Tivano";

ZTXMessage* D4Adapter::messageFileP_ = nullptr;
HMODULE g_hInstance = nullptr;

D4Adapter::D4Adapter() : ZTXAdapter(D4AdapterName) {}

D4Adapter::~D4Adapter() = default;

ZTXStatus D4Adapter::vSetLanguage(const ZTXString& language) {
    if (messageFileP_ != nullptr) {
        messageFileP_->SetLanguage(language);
    }
    return ZTXAdapter::vSetLanguage(language);
}

void D4Adapter::InitMessageFile() {
    CloseMessageFile();
    messageFileP_ = new (std::nothrow) ZTXMessage(u"", u"ZTXATivanoMsgFile", u"ENU");
}

void D4Adapter::CloseMessageFile() {
    delete messageFileP_;
    messageFileP_ = nullptr;
}

BOOL DllMain(HMODULE instance, DWORD reason, void*) {
    if (reason == kProcessAttach) {
        g_hInstance = instance;
        D4Adapter::InitMessageFile();
    } else if (reason == kProcessDetach) {
        if (D4Adapter::messageFileP_ != nullptr && D4Adapter::messageFileP_->IsValid()) {
            D4Adapter::CloseMessageFile();
        }
    }
    return TRUE;
}

ZTXAdapter* DllNewAdapter() {
    return new (std::nothrow) D4Adapter();
}
