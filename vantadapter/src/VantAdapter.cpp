/*
 * Declares the connect and delta properties to the host and turns a host's request into a
 * VantConnection. A request given as option text is parsed and checked, then takes the same path
 * as one given as properties: laid over the declared defaults, held to the choices, and handed to
 * the connection's constructor. Client errors travel the other way, from a code or an ErrorInfo
 * through rewording of the message to a ZTXStatus, with a communication failure added as the
 * cause. The message file and the adapter folder are static state that DllMain sets up on process
 * attach and that vSetLanguage and GetAdapterPath read later.
 */
#include "VantAdapter.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "KCCommandLine.h"
#include "KCString.h"
#include "NXApi.h"
#include "VantConnection.h"
#include "VantDelta.h"
#include "VantOutOfMemory.h"
#include "VantTransaction.h"
#include "WinServices.h"
#include "ZTXNoCase.h"
#include "ZTXStatusHelpers.h"

// The version information in VantLibrary.cpp spells this name separately, so the two have to be
// changed together.
const char16_t ZTXVantAdapterName[] = u"Vantrel211";

// Owned here: InitMessageFile creates it and CloseMessageFile frees it. It is null outside that
// span and also when its allocation failed, so users test it first.
ZTXMessage* VantAdapter::messageFileP_ = nullptr;
// Folder of the library, closing slash included and always null-terminated; empty until
// InitMessageFile runs.
char16_t VantAdapter::adapterPath_[4096] = {};

namespace {

constexpr char16_t kAdapterSource[] = u"VantAdapter";
constexpr ULONG kDeclared = ZTXProperty::kReadable | ZTXProperty::kWritable;

// The connect properties the adapter declares, in the order it declares
// them.
struct DeclaredProperty {
    VantConnection::Property property;
    ULONG flags;
    // An empty list means that TakeChoices accepts whatever value is given.
    std::vector<ZTXString> choices;
};

const std::array<DeclaredProperty, 8>& DeclaredConnectProperties() {
    // Built on the first call and kept from then on. The strings and vectors need memory at run
    // time, so this table is not a constexpr one like the delta properties' below.
    static const std::array<DeclaredProperty, 8> declared = {{
        {VantConnection::kHost, kDeclared, {}},
        {VantConnection::kServer, kDeclared | ZTXProperty::kRequired, {}},
        {VantConnection::kUser, kDeclared | ZTXProperty::kRequired, {}},
        {VantConnection::kPassword, kDeclared | ZTXProperty::kHidden, {}},
        {VantConnection::kDatabase, kDeclared | ZTXProperty::kRequired, {}},
        {VantConnection::kScenario, kDeclared, {}},
        {VantConnection::kLanguage,
         kDeclared,
         {u"ENU", u"NLD", u"FRA", u"DEU", u"JPN", u"KOR", u"PTB", u"ESP", u"ESM"}},
        {VantConnection::kLogging, kDeclared, {u"None", u"All"}},
    }};
    return declared;
}

struct DeclaredDeltaProperty {
    VantDelta::Property property;
    ULONG flags;
};

constexpr DeclaredDeltaProperty kDeclaredDeltaProperties[] = {
    {VantDelta::kDeltaName, kDeclared | ZTXProperty::kRequired},
    {VantDelta::kDeltaFilter, kDeclared},
    {VantDelta::kDeltaClass, kDeclared | ZTXProperty::kRequired},
    {VantDelta::kDeltaFields, kDeclared},
};

// Takes an int so that loops can count through the properties; this relies on their values running
// from 0 to kPropertyCount - 1 without gaps.
ZTXString PropertyText(int property, VantConnection::PropertyInfo info) {
    return VantConnection::GetProperty(static_cast<VantConnection::Property>(property), info);
}

// The connection property of that name (letter case aside), or -1.
int PropertyNamed(const ZTXString& name) {
    for (int property = 0; property < VantConnection::kPropertyCount; ++property) {
        if (ZTXNoCase::IsEqual(PropertyText(property, VantConnection::kName), name)) {
            return property;
        }
    }
    return -1;
}

ZTXString PropertyNames() {
    ZTXString names;
    for (int property = 0; property < VantConnection::kPropertyCount; ++property) {
        names += (property == 0 ? u"" : u", ") + PropertyText(property, VantConnection::kName);
    }
    return names;
}

ZTXString Joined(const std::vector<ZTXString>& words) {
    ZTXString joined;
    for (const ZTXString& word : words) {
        // An empty result stands for "first word", so the separator goes only between words: None
        // and All give "None, All".
        joined += (joined.empty() ? u"" : u", ") + word;
    }
    return joined;
}

// A value outside a property's choices would otherwise open the connection
// all the same: the server settles some language of its own, and a Logging
// the connection does not know leaves the trace files off.  A choice written
// in other letter case is taken in the choice's spelling, which is the one
// the connection compares.
ZTXStatus TakeChoices(ZTXCollection<ZTXProperty>& properties) {
    ZTXStatus problems;
    // Corrections wait here until the loop is over, because setting a property inside it would
    // change the collection being iterated.
    std::vector<std::pair<ZTXString, ZTXString>> respelt;
    for (const ZTXProperty& property : properties) {
        const std::vector<ZTXString>& choices = property.GetChoice();
        if (choices.empty()) {
            continue;
        }
        const ZTXString value = property.Value().AsString();
        const auto chosen = std::find_if(
            choices.begin(), choices.end(),
            [&value](const ZTXString& choice) { return ZTXNoCase::IsEqual(choice, value); });
        if (chosen == choices.end()) {
            // The loop goes on after a bad value, so one attempt reports every property that is
            // outside its choices.
            problems.Add(VantAdapter::MessageStatus(ZTX::kError, kAdapterSource, __LINE__, 7061,
                                                    value, property.Name(), Joined(choices)));
        } else if (*chosen != value) {
            // A Language of "enu" matches ENU but differs in spelling, so ENU is noted to replace
            // it; an exact "ENU" is left alone.
            respelt.emplace_back(property.Name(), *chosen);
        }
    }
    for (const auto& [name, choice] : respelt) {
        properties.Set(name, ZTXData(choice.c_str(), ZTX::kCopy));
    }
    return problems;
}

}  // namespace

VantAdapter::VantAdapter() : ZTXAdapter(ZTXVantAdapterName) {
    for (const DeclaredProperty& declared : DeclaredConnectProperties()) {
        const ZTXString name =
            VantConnection::GetProperty(declared.property, VantConnection::kName);
        vAddConnectProperty(ZTXProperty(
            name,
            ZTXData(
                VantConnection::GetProperty(declared.property, VantConnection::kDefault).c_str(),
                ZTX::kCopy),
            declared.flags,
            VantConnection::GetProperty(declared.property, VantConnection::kDescription)));
        if (!declared.choices.empty()) {
            // The choices are set on the adapter's stored property, looked up by name, since the
            // temporary passed above is gone by now.
            if (ZTXProperty* added = connectProperties_.GetP(name)) {
                added->SetChoice(declared.choices);
            }
        }
    }
    // Has to follow the loop above: from here on the collection refuses new names, and
    // ConnectPropertiesFor relies on its copies doing the same.
    connectProperties_.SetModifiable(false);
    for (const DeclaredDeltaProperty& declared : kDeclaredDeltaProperties) {
        vAddDeltaProperty(ZTXProperty(VantDelta::GetPropertyName(declared.property),
                                      ZTXData(u"", ZTX::kCopy), declared.flags, u""));
    }
    // With user data 0 the callback reports and never throws.
    NXRegisterEventCallback(nullptr, VantConnection::CallbackFct, 0);
}

VantAdapter::~VantAdapter() {
    // Withdraws the constructor's registration by passing a null function, so that the client API
    // is not left with a callback into this library once the adapter is gone.
    NXRegisterEventCallback(nullptr, nullptr, 0);
}

ZTXStatus VantAdapter::vSetLanguage(const ZTXString& language) {
    return VantStatusOf(kAdapterSource, __LINE__, [&]() -> ZTXStatus {
        // Without a message file the language is still passed on to the base class.
        if (messageFileP_ != nullptr) {
            messageFileP_->SetLanguage(language);
        }
        return ZTXAdapter::vSetLanguage(language);
    });
}

// Returns a new connection that the caller receives as a bare pointer, or null. Choices are
// settled before the constructor runs, so a refused value never reaches a connection.
ZTXConnection* VantAdapter::vNewConnection(const ZTXString& name,
                                           const ZTXCollection<ZTXProperty>& properties) {
    return VantResultOr<ZTXConnection*>(nullptr, kAdapterSource, __LINE__, [&]() -> ZTXConnection* {
        ZTXCollection<ZTXProperty> settled = ConnectPropertiesFor(properties);
        if (const ZTXStatus refused = TakeChoices(settled); !refused.IsSuccess()) {
            gAddError(refused);
            return nullptr;
        }
        VantConnection* connection = new (std::nothrow) VantConnection(*this, name, settled);
        if (connection == nullptr) {
            VantReportOutOfMemory(kAdapterSource, __LINE__);
            return nullptr;
        }
        // A constructor cannot return a failure, so validity is asked for afterwards. An invalid
        // connection is deleted here because the caller gets only null and could not free it.
        if (!connection->vIsValid()) {
            delete connection;
            return nullptr;
        }
        return connection;
    });
}

ZTXConnection* VantAdapter::vNewConnection(const ZTXString& name, const char16_t* optionText) {
    return VantResultOr<ZTXConnection*>(nullptr, kAdapterSource, __LINE__, [&]() -> ZTXConnection* {
        ZTXCollection<ZTXProperty> properties;
        const ZTXStatus status = ParseOptionText(optionText, properties);
        if (!status.IsSuccess()) {
            gAddError(status);
            return nullptr;
        }
        // Going through the other overload gives option text the same defaults and the same check
        // of choices as ready-made properties.
        return vNewConnection(name, properties);
    });
}

ZTXCollection<ZTXProperty> VantAdapter::ConnectPropertiesFor(
    const ZTXCollection<ZTXProperty>& given) const {
    // Starting from a copy leaves the adapter's own properties untouched and lets those missing
    // from the given ones keep their declared defaults.
    ZTXCollection<ZTXProperty> properties = connectProperties_;
    // The copy takes no new names: those the adapter does not declare fail
    // to be added, and that failure is no concern of the connection.
    properties.Set(given);
    return properties;
}

// Works in two stages: it first gathers every problem in the text, and only when there are none
// does it fill the properties. A null text counts as one without options, so the defaults are used
// throughout.
ZTXStatus VantAdapter::ParseOptionText(const char16_t* optionText,
                                       ZTXCollection<ZTXProperty>& properties) {
    // The first word stands where a command line has its program name.
    KCString line(u"dummy ");
    if (optionText != nullptr) {
        line += optionText;
    }
    const KCCommandLine options(line, u"/-", u":", false);

    // A mistyped option would otherwise pass unnoticed and the connection
    // open with a default in its place (a password, a server).
    ZTXStatus problems;
    const std::vector<KCString>& plainWords = options.PlainWords();
    // Starts at 1 because word 0 is the "dummy" put in front; any further plain word is text that
    // belongs to no option.
    for (std::size_t i = 1; i < plainWords.size(); ++i) {
        problems.Add(MessageStatus(ZTX::kError, kAdapterSource, __LINE__, 7022, plainWords[i]));
    }
    std::vector<ZTXString> seen;
    // The tests run from empty to unknown to repeated, and a name gets only the first that
    // applies. With Server, User and SERVER, the third is reported as 7025, while an unknown name
    // given twice is reported as 7024 both times.
    for (const KCString& name : options.OptionNames()) {
        if (name.empty()) {
            problems.Add(MessageStatus(ZTX::kError, kAdapterSource, __LINE__, 7023));
        } else if (PropertyNamed(name.str()) < 0) {
            problems.Add(
                MessageStatus(ZTX::kError, kAdapterSource, __LINE__, 7024, name, PropertyNames()));
        } else if (std::any_of(seen.begin(), seen.end(), [&name](const ZTXString& earlier) {
                       return ZTXNoCase::IsEqual(earlier, name.view());
                   })) {
            problems.Add(MessageStatus(ZTX::kError, kAdapterSource, __LINE__, 7025, name));
        }
        // Rejected names are recorded too, without effect: they fail an earlier test again before
        // the list is searched.
        seen.push_back(name.str());
    }
    // Leaving here means that a failed parse has not touched the caller's collection.
    if (!problems.IsSuccess()) {
        return problems;
    }

    // Goes through all the connection's properties, not just the declared ones; a name the adapter
    // does not declare is dropped later by ConnectPropertiesFor.
    for (int property = 0; property < VantConnection::kPropertyCount; ++property) {
        const ZTXString name = PropertyText(property, VantConnection::kName);
        const KCString value = options.GetArg(
            KCString(name), KCString(PropertyText(property, VantConnection::kDefault)));
        properties.Add(ZTXProperty(name, ZTXData(value.c_str(), ZTX::kCopy), kDeclared, u""));
    }
    return ZTXStatus();
}

void VantAdapter::InitMessageFile(HMODULE module) {
    // Frees an earlier message file first, so a repeated call does not leak it.
    CloseMessageFile();
    const std::string path = win::ModulePath(module);
    // Keeps everything up to and including the last slash: "/opt/vant/lib.so" has it at index 9,
    // so 10 characters remain, "/opt/vant/". Without a slash, npos + 1 wraps to 0 and the folder
    // is empty.
    const ZTXString folder = KCString::FromUTF8(path.substr(0, path.rfind('/') + 1)).str();
    // At most 4095 units are copied, which leaves room for the terminator that string::copy does
    // not write; a longer folder is cut off.
    const std::size_t units = std::min(folder.size(), std::size(adapterPath_) - 1);
    folder.copy(adapterPath_, units);
    adapterPath_[units] = u'\0';
    messageFileP_ = new (std::nothrow) ZTXMessage(u"", u"ZTXAVantMsgFile", u"ENU");
}

void VantAdapter::CloseMessageFile() {
    delete messageFileP_;
    // The null makes a second call harmless, and InitMessageFile depends on that because it always
    // calls this first.
    messageFileP_ = nullptr;
}

ZTXString VantAdapter::GetAdapterPath() {
    return adapterPath_;
}

// Adds the connection's communication failure, if there is one, to what ClientError makes of the
// code. Code 0 gives an empty status, which WithCause returns as it is.
ZTXStatus VantAdapter::AnalyseError(const VantConnection& connection, const char16_t* file,
                                    unsigned line, int nxCode, int ztxCode, ZTX::StatusType type) {
    return WithCause(ClientError(connection, file, line, nxCode, ztxCode, type),
                     connection.CommunicationFailure());
}

ZTXStatus VantAdapter::ClientError(const VantConnection& connection, const char16_t* file,
                                   unsigned line, int nxCode, int ztxCode, ZTX::StatusType type) {
    if (nxCode == 0) {
        return ZTXStatus();
    }
    ZTXStatus status = ZTXErrorCondition(type, ztxCode, file, line, u"");
    status.SetContext(
        u"ErrorMessage",
        InUsersWords(connection, NXFormatMessage(connection.GetSession(), nxCode, 1)));
    status.SetContext(u"ErrorCode", ZTXData(nxCode));
    status.SetContext(u"Severity", ZTXData(static_cast<int>(type) - 1));
    return status;
}

ZTXData VantAdapter::InUsersWords(const VantConnection& connection, const NXChar* text) {
    const VantTransaction* current = connection.CurrentVantTransactionP();
    // Only a current transaction can reword the text; without one, the client's message is used
    // unchanged. The null test also keeps a null text from reaching the transaction.
    if (text == nullptr || current == nullptr) {
        return ZTXData(text, ZTX::kCopy);
    }
    return ZTXData(std::u16string_view(current->InUsersWords(text)));
}

// Adds the cause behind an error, but not to a status that is no error, and not when the status
// already reports it.
ZTXStatus VantAdapter::WithCause(ZTXStatus status, const ZTXStatus& cause) {
    if (!status.IsError() || cause.IsSuccess()) {
        return status;
    }
    // Asked only after the success test above, so the cause has a condition to look at. This first
    // one stands for the whole cause: if its code and text are both found in the status, nothing
    // is added.
    const ZTXStatus::Condition& first = cause.GetVal(0);
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        if (status.GetVal(i).code == first.code && status.GetVal(i).text == first.text) {
            return status;
        }
    }
    return status.Add(cause);
}

ZTXStatus VantAdapter::AnalyseError(const VantConnection& connection, const ErrorInfo& error,
                                    int ztxCode) {
    if (error.code == 0) {
        return ZTXStatus();
    }
    // Severity 0 is a warning and 1 an error; every other value, 2 for instance, counts as fatal.
    const ZTX::StatusType type = error.severity == 0   ? ZTX::kWarning
                                 : error.severity == 1 ? ZTX::kError
                                                       : ZTX::kFatal;
    ZTXStatus status(type, ztxCode);
    status.SetContext(u"ErrorMessage",
                      InUsersWords(connection, NXFormatError(connection.GetSession(), &error, 1)));
    status.SetContext(u"ErrorCode", ZTXData(static_cast<int>(error.code)));
    status.SetContext(u"Severity", ZTXData(static_cast<int>(error.severity)));
    // An id of -1 marks an error without these two details, so they are left out of the context.
    if (error.id != -1) {
        status.SetContext(u"UniqueCode", ZTXData(error.uniqueCode, ZTX::kCopy));
        status.SetContext(u"ID", ZTXData(static_cast<int>(error.id)));
    }
    return WithCause(status, connection.CommunicationFailure());
}

ZTX::DataType VantAdapter::NXTypeToZTXType(const NXFieldType& type) {
    // By NXFieldType: record ids, unsigned values and object references are
    // integers, conditions are strings, money is floating point.
    static constexpr ZTX::DataType kMap[] = {
        ZTX::kEmpty,       ZTX::kInteger,  ZTX::kBoolean, ZTX::kInteger, ZTX::kDuration,
        ZTX::kFloat,       ZTX::kDateTime, ZTX::kInteger, ZTX::kInteger, ZTX::kString,
        ZTX::kEnumeration, ZTX::kInteger,  ZTX::kString,  ZTX::kNull,    ZTX::kVector,
        ZTX::kFloat,       ZTX::kBlob,     ZTX::kEmpty,   ZTX::kEmpty,   ZTX::kEmpty,
        ZTX::kDate,        ZTX::kTime,
    };
    // The table is indexed by the type's number, so its order must follow NXFieldType. It covers 0
    // to 21: 20 gives kDate, while 22 or a negative number gives kEmpty.
    const int index = static_cast<int>(type);
    return index >= 0 && index < static_cast<int>(std::size(kMap)) ? kMap[index] : ZTX::kEmpty;
}

// Not the inverse of NXTypeToZTXType, which folds several client types into kInteger, kString and
// kFloat; a type sent through both can come back as another.
NXFieldType VantAdapter::ZTXTypeToNXType(const ZTX::DataType& type) {
    // By ZTX::DataType; the wide string (7) and 12 have no client-API type.
    static constexpr NXFieldType kMap[] = {
        NXFT_NONE,   NXFT_BOOL, NXFT_INT,  NXFT_DOUBLE, NXFT_DATETIME,  NXFT_DURATION,
        NXFT_STRING, NXFT_NONE, NXFT_ENUM, NXFT_LINK,   NXFT_CONDITION, NXFT_BLOB,
        NXFT_NONE,   NXFT_NULL, NXFT_DATE, NXFT_TIME,
    };
    // Here 0 to 15 are covered, in the order of ZTX::DataType; anything else gives NXFT_NONE, the
    // same answer as for a type without a counterpart.
    const int index = static_cast<int>(type);
    return index >= 0 && index < static_cast<int>(std::size(kMap)) ? kMap[index] : NXFT_NONE;
}

// Acts only on process attach and detach; thread notifications fall through. It returns TRUE even
// if the message file could not be allocated, so the library still loads.
BOOL DllMain(HMODULE instance, DWORD reason, void*) {
    if (reason == kProcessAttach) {
        VantAdapter::InitMessageFile(instance);
        // Wide strings are switched on first because the options that follow are themselves passed
        // as a UTF-16 literal.
        NXUseWideStrings(1);
        NXSetOptions(u"SimpleCursorFields=1;CommErrorToSessionCallback=1");
    } else if (reason == kProcessDetach) {
        VantAdapter::CloseMessageFile();
    }
    return TRUE;
}

ZTXAdapter* DllNewAdapter() {
    // The host gets an adapter or null, never an exception: what the
    // adapter's making holds (its properties) needs memory too.
    return VantResultOr<ZTXAdapter*>(nullptr, kAdapterSource, __LINE__, []() -> ZTXAdapter* {
        // std::nothrow covers only the memory of the object itself; an exception from the
        // constructor still leaves this lambda and is left to VantResultOr.
        auto* adapter = new (std::nothrow) VantAdapter();
        if (adapter == nullptr) {
            VantReportOutOfMemory(kAdapterSource, __LINE__);
        }
        return adapter;
    });
}
