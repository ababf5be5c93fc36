// D4Adapter: the second deliverable's framework adapter, its library entry
// routine and its only export, DllNewAdapter.
//
// Before it publishes any property, the adapter checks the integration
// layer's Java prerequisites (D4CheckDependants); when one is missing the
// reasons go to the framework's global error list and the adapter offers no
// property at all.  Otherwise it declares the connect properties Host,
// Timeout, User, Password and DQXPath and the delta properties
// SubscriptionID and RequestNumber, turns a property collection or an
// option text into a connection, and fills Host's choices with the layer's
// default back end.
//
// The adapter owns the deliverable's message file ("ZTXATivanoMsgFile"),
// from which every class of the adapter takes its texts by number; the
// status helpers below build statuses of those texts.
#ifndef D4ADAPTER_SRC_D4ADAPTER_H_
#define D4ADAPTER_SRC_D4ADAPTER_H_

#include <span>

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
    static const char16_t D4HostKey[];
    static const char16_t D4TimeoutKey[];
    static const char16_t D4UserKey[];
    static const char16_t D4PasswordKey[];
    static const char16_t D4DQXPathKey[];
    // Not declared: the connection writes the company back once it knows it.
    static const char16_t D4CompanyNumberKey[];
    static const LONG D4TimeoutDefaultValue;
    // The bus component taken where the integration layer names no default
    // back end.
    static const char16_t D4HostDefaultValue[];
    static const char16_t D4SubscriptionIDKey[];
    static const char16_t D4RequestNumberKey[];

    D4Adapter();
    // Releases the date converter.
    ~D4Adapter() override;

    bool vIsWritable() const override { return true; }
    bool vIsReadable() const override { return true; }
    bool vHasBatchSupport() const override { return false; }
    bool vHasViewSupport() const override { return false; }
    bool vCommitOnErrors() const override { return false; }
    bool vHasDeltaSupport() const override { return true; }
    // The adapter's message file speaks the language too.
    ZTXStatus vSetLanguage(const ZTXString& language) override;

    // The connection, or null with its reasons on the global error list.
    // Given properties that the adapter does not declare are ignored.
    ZTXConnection* vNewConnection(const ZTXString& name,
                                  const ZTXCollection<ZTXProperty>& properties) override;
    // The option text's values as properties, then the connection as above.
    ZTXConnection* vNewConnection(const ZTXString& name, const char16_t* optionText) override;

    const ZTXCollection<ZTXProperty>* vInternalGetConnectProperties() const override {
        return &connectProperties_;
    }
    ZTXCollection<ZTXProperty>* vInternalGetConnectProperties() override {
        return &connectProperties_;
    }
    // Fills Host's choices with the layer's default back end while they are
    // still the one empty placeholder.  Always success.
    ZTXStatus vEvalConnectProperties(ZTXCollection<ZTXProperty>& properties) override;
    const ZTXCollection<ZTXProperty>* vInternalGetDeltaProperties() const override {
        return &deltaProperties_;
    }
    ZTXCollection<ZTXProperty>* vInternalGetDeltaProperties() override { return &deltaProperties_; }

    // The properties an option text such as "/Timeout:30 -User:abc" names:
    // each of Host, Timeout, User, Password and DQXPath that it holds, with
    // flags 3; Timeout as an integer (its default when the text is none).
    // Other switches are passed over.
    static ZTXCollection<ZTXProperty> OptionProperties(const char16_t* optionText);
    // The declared connect properties with the given values set on them.
    ZTXCollection<ZTXProperty> ConnectPropertiesFor(const ZTXCollection<ZTXProperty>& given) const;

    // Opens the message file for "ENU" (closing one still open).
    static void InitMessageFile();
    static void CloseMessageFile();
    static ZTXMessage& GetMessageFile() { return *messageFileP_; }
    // Message `number` of the adapter's message file with the arguments;
    // without a message file, its name and number.
    template <class... Arguments>
    static ZTXString GetMessage(LONG number, const Arguments&... arguments);

    // Null before the library is attached and after it is detached.
    static ZTXMessage* messageFileP_;

  protected:
    // A connection over the merged properties, with the maker's reference,
    // or null with the reasons on the global error list.
    virtual ZTXConnection* NewConnection(const ZTXString& name,
                                         const ZTXCollection<ZTXProperty>& properties);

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

// Empty when every prerequisite of the integration layer is met (the Java
// machine's library in the system folder, at least 5.0.3165.0, the key
// "java", the layer's access object); otherwise every failure found,
// combined.
ZTXStatus D4CheckDependants();

// A four-part file version.
class ZTXVersion {
  public:
    ZTXVersion(int major, int minor, int build, int revision)
        : parts_{major, minor, build, revision} {}
    // The version of a file; raises the status of the system's last error
    // when the file has no readable version.
    explicit ZTXVersion(const ZTXString& path);

    // The difference of the first part in which the two differ; 0 when
    // they are equal.
    static int compare(const ZTXVersion& a, const ZTXVersion& b);
    // "major.minor.build.revision".
    ZTXString AsString() const;
    ZTXData AsData() const;

  private:
    int parts_[4];
};

// ---- Status helpers.  The file is the source's name without folder and
// extension, such as "D4Adapter"; texts are complete (an adapter message
// already fetched), so a "%" in them stays as it is.

ZTXStatus ZTXErrorStr(const char16_t* file, unsigned line, LONG code, const ZTXString& text);
ZTXStatus ZTXWarningStr(const char16_t* file, unsigned line, const ZTXString& text);
ZTXStatus ZTXWarningStr(const char16_t* file, unsigned line, LONG code, const ZTXString& text);
ZTXStatus ZTXFatalStr(const char16_t* file, unsigned line, LONG code, const ZTXString& text);
// A status of severity 1 or 3 with the framework's text of the code.
template <class... Arguments>
ZTXStatus ZTXWarning(const char16_t* file, unsigned line, LONG code,
                     const Arguments&... arguments) {
    return ZTXErrorCondition(ZTX::kWarning, code, file, line,
                             ZTXAdapter::gMessageFileP->FetchMessage(code, arguments...));
}
template <class... Arguments>
ZTXStatus ZTXFatal(const char16_t* file, unsigned line, LONG code, const Arguments&... arguments) {
    return ZTXErrorCondition(ZTX::kFatal, code, file, line,
                             ZTXAdapter::gMessageFileP->FetchMessage(code, arguments...));
}
// An error whose code is the calling thread's last system error, with the
// system's text of it.
ZTXStatus ZTXGetLastError(const char16_t* file, unsigned line);

// Why the entry routine runs.
enum D4EntryReason : DWORD {
    kProcessDetach = 0,
    kProcessAttach = 1,
};

// The library's entry routine: at process attach it keeps the module and
// opens the message file; at process detach it closes the message file.
// Always TRUE.
BOOL DllMain(HMODULE instance, DWORD reason, void* reserved);

// The module of the deliverable, kept at process attach.
extern HMODULE g_hInstance;

// The library's only export: a new adapter, owned by the caller, or null
// when memory runs out.
extern "C" ZTX_API ZTXAdapter* DllNewAdapter();

#endif  // D4ADAPTER_SRC_D4ADAPTER_H_
