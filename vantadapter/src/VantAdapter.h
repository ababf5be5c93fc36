// VantAdapter: the first deliverable's framework adapter, its library
// entry routine and its only export, DllNewAdapter.
//
// The adapter declares the connect and delta properties that the framework
// offers its user, turns a property collection or an option text into a
// VantConnection, registers the client API's process-wide event callback,
// and owns the adapter's message file ("ZTXAVantMsgFile") and the folder of
// the library, which the other adapter classes use for their messages and
// trace files.  It also maps value types between the client API
// (NXFieldType) and the framework (ZTX::DataType).
#ifndef VANTADAPTER_SRC_VANTADAPTER_H_
#define VANTADAPTER_SRC_VANTADAPTER_H_

#include "NXApiTypes.h"
#include "WinTypes.h"
#include "ZTXAdapter.h"
#include "ZTXCollection.h"
#include "ZTXMessage.h"
#include "ZTXProperty.h"
#include "ZTXStatus.h"

class VantConnection;

// The adapter's registered name.
extern const char16_t ZTXVantAdapterName[];

class VantAdapter : public ZTXAdapter {
  public:
    VantAdapter();
    ~VantAdapter() override;

    bool vIsWritable() const override { return true; }
    bool vIsReadable() const override { return true; }
    bool vHasBatchSupport() const override { return true; }
    bool vHasViewSupport() const override { return true; }
    bool vHasDeltaSupport() const override { return true; }
    // The adapter's message file speaks the language too.
    ZTXStatus vSetLanguage(const ZTXString& language) override;

    // The connection, or null with its reason on the global error list.
    ZTXConnection* vNewConnection(const ZTXString& name,
                                  const ZTXCollection<ZTXProperty>& properties) override;
    // The option text's values as properties, then the connection as
    // above; a text that cannot be read gives null with its reasons on the
    // global error list.
    ZTXConnection* vNewConnection(const ZTXString& name, const char16_t* optionText) override;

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

    // The properties a connection opens with: the declared connect
    // properties with the given values set on them.  Names the adapter does
    // not declare are dropped.
    ZTXCollection<ZTXProperty> ConnectPropertiesFor(const ZTXCollection<ZTXProperty>& given) const;
    // The values of an option text such as "/Host:db1 -User:Admin", one
    // property for each of the connection's eleven properties (the default
    // where the text names none), into `properties`.  A text with a word
    // that is no option, an option without a name, an option that names no
    // property, or an option given twice is refused: the statuses say which.
    static ZTXStatus ParseOptionText(const char16_t* optionText,
                                     ZTXCollection<ZTXProperty>& properties);

    // Keeps the folder of `module` and opens the message file for "ENU".
    static void InitMessageFile(HMODULE module);
    static void CloseMessageFile();
    // The folder of the library, ending in "/".
    static ZTXString GetAdapterPath();
    // Message `number` of the adapter's message file with the arguments.
    template <class... Arguments>
    static ZTXString GetMessage(LONG number, const Arguments&... arguments);

    // A status of the adapter's message `number` with the arguments, code
    // -1, made at `file` and `line`.
    template <class... Arguments>
    static ZTXStatus MessageStatus(ZTX::StatusType type, const char16_t* file, unsigned line,
                                   LONG number, const Arguments&... arguments);

    // The status of a client-API failure: success for code 0; otherwise a
    // status of `type` with the framework code `ztxCode`, made at `file` and
    // `line`, whose contexts give the client's code ("ErrorCode"), its text
    // ("ErrorMessage") and the severity (the type minus 1, "Severity").
    static ZTXStatus AnalyseError(const VantConnection& connection, const char16_t* file,
                                  unsigned line, int nxCode, int ztxCode,
                                  ZTX::StatusType type = ZTX::kError);
    // The same status without the connection's failure after it, for a
    // caller that tells the failure its own way.
    static ZTXStatus ClientError(const VantConnection& connection, const char16_t* file,
                                 unsigned line, int nxCode, int ztxCode,
                                 ZTX::StatusType type = ZTX::kError);
    // The status of one error of a transaction: success for code 0;
    // otherwise a warning, error or fatal status by the error's severity
    // (0, 1, any other) with the framework code `ztxCode` and the contexts
    // "ErrorMessage", "ErrorCode", "Severity", and "UniqueCode" and "ID"
    // when the error concerns an object.
    static ZTXStatus AnalyseError(const VantConnection& connection, const ErrorInfo& error,
                                  int ztxCode);
    // Both forms of AnalyseError give an error of a connection that broke
    // with the connection's failure (message 7004) after it.  Their words
    // name the transactions as the user began them (InUsersWords).

    // `status` with `cause` after its own conditions, unless it holds the
    // cause's first condition (same code and text) already; a status that
    // is no error stays as it is.
    static ZTXStatus WithCause(ZTXStatus status, const ZTXStatus& cause);

    // The client's `text` with the names that the client or the server gave
    // the connection's current transaction and those around it replaced by
    // what the user calls them: the server names a transaction begun
    // without a name, or with a word the adapter reads as an instruction,
    // by a name of its own making.
    static ZTXData InUsersWords(const VantConnection& connection, const NXChar* text);

    static ZTX::DataType NXTypeToZTXType(const NXFieldType& type);
    static NXFieldType ZTXTypeToNXType(const ZTX::DataType& type);

    // Null before the library is attached, after it is detached, and when
    // there was no memory for it.
    static ZTXMessage* messageFileP_;

  private:
    // The folder, held whole (no path of the system is longer), set before
    // any initialiser of the library runs and never freed.
    static char16_t adapterPath_[4096];

    ZTXCollection<ZTXProperty> connectProperties_;
    ZTXCollection<ZTXProperty> deltaProperties_;
};

template <class... Arguments>
ZTXString VantAdapter::GetMessage(LONG number, const Arguments&... arguments) {
    if (messageFileP_ != nullptr) {
        return messageFileP_->FetchMessage(number, arguments...);
    }
    return u"ZTXAVantMsgFile message " + ZTXMessageArgument(number);
}

template <class... Arguments>
ZTXStatus VantAdapter::MessageStatus(ZTX::StatusType type, const char16_t* file, unsigned line,
                                     LONG number, const Arguments&... arguments) {
    // The text is complete: given as a text of its own, it is not read for
    // places of arguments again, so a "%" in an argument stays as it is.
    return ZTXErrorCondition(type, -1, file, line, GetMessage(number, arguments...));
}

// Why the entry routine runs.
enum VantEntryReason : DWORD {
    kProcessDetach = 0,
    kProcessAttach = 1,
    kThreadAttach = 2,
    kThreadDetach = 3,
};

// The library's entry routine: at process attach it opens the message file
// and sets the client API's string form and options; at process detach it
// closes the message file.  Always TRUE.
BOOL DllMain(HMODULE instance, DWORD reason, void* reserved);

// The library's only export: a new adapter, owned by the caller, or null
// when memory runs out.
extern "C" ZTX_API ZTXAdapter* DllNewAdapter();

#endif  // VANTADAPTER_SRC_VANTADAPTER_H_
