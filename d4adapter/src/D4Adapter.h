// D4Adapter: the second deliverable's framework adapter, its library entry
// routine and its only export, DllNewAdapter.
//
// The adapter owns the deliverable's message file ("ZTXATivanoMsgFile"),
// from which every class of the adapter takes its texts by number, and the
// status helpers that build statuses of those texts.
#ifndef D4ADAPTER_SRC_D4ADAPTER_H_
#define D4ADAPTER_SRC_D4ADAPTER_H_

#include "WinTypes.h"
#include "ZTXAdapter.h"
#include "ZTXCollection.h"
#include "ZTXMessage.h"
#include "ZTXProperty.h"
#include "ZTXStatus.h"

// The adapter's registered name.
extern const char16_t D4AdapterName[];

class D4Adapter : public ZTXAdapter {
  public:
    D4Adapter();
    ~D4Adapter() override;

    bool vIsWritable() const override { return true; }
    bool vIsReadable() const override { return true; }
    bool vHasBatchSupport() const override { return false; }
    bool vHasViewSupport() const override { return false; }
    bool vCommitOnErrors() const override { return false; }
    bool vHasDeltaSupport() const override { return true; }
    // The adapter's message file speaks the language too.
    ZTXStatus vSetLanguage(const ZTXString& language) override;

    const ZTXCollection<ZTXProperty>* vInternalGetConnectProperties() const override {
        return &connectProperties_;
    }
    ZTXCollection<ZTXProperty>* vInternalGetConnectProperties() override {
        return &connectProperties_;
    }
    const ZTXCollection<ZTXProperty>* vInternalGetDeltaProperties() const override {
        return &deltaProperties_;
    }
    ZTXCollection<ZTXProperty>* vInternalGetDeltaProperties() override { return &deltaProperties_; }

    // Opens the message file for "ENU" (closing one still open).
    static void InitMessageFile();
    static void CloseMessageFile();
    // Message `number` of the adapter's message file with the arguments;
    // without a message file, its name and number.
    template <class... Arguments>
    static ZTXString GetMessage(LONG number, const Arguments&... arguments);

    // Null before the library is attached and after it is detached.
    static ZTXMessage* messageFileP_;

  private:
    ZTXCollection<ZTXProperty> connectProperties_;
    ZTXCollection<ZTXProperty> deltaProperties_;
};

template <class... Arguments>
ZTXString D4Adapter::GetMessage(LONG number, const Arguments&... arguments) {
    if (messageFileP_ != nullptr) {
        return messageFileP_->FetchMessage(number, arguments...);
    }
    return u"ZTXATivanoMsgFile message " + ZTXMessageArgument(number);
}

// Why the entry routine runs.
enum D4EntryReason : DWORD {
    kProcessDetach = 0,
    kProcessAttach = 1,
};

// The library's entry routine: at process attach it keeps the module and
// opens the message file; at process detach it closes a valid message
// file.  Always TRUE.
BOOL DllMain(HMODULE instance, DWORD reason, void* reserved);

// The module of the deliverable, kept at process attach.
extern HMODULE g_hInstance;

// The library's only export: a new adapter, owned by the caller, or null
// when memory runs out.
extern "C" ZTX_API ZTXAdapter* DllNewAdapter();

#endif  // D4ADAPTER_SRC_D4ADAPTER_H_
