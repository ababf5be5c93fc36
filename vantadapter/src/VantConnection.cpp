#include "VantConnection.h"

#include "VantAdapter.h"
#include "ZTXAdapter.h"
#include "ZTXCommFailureException.h"
#include "ZTXStatusHelpers.h"

namespace {

struct PropertyEntry {
    const char16_t* name;
    const char16_t* defaultText;
};

// By VantConnection::Property.  User and Password share one default.
constexpr PropertyEntry kProperties[VantConnection::kPropertyCount] = {
    {u"Host", u""},        {u"Server", u"ZehpcuWH87"},
    {u"User", u"Rerar"},   {u"Password", u"Rerar"},
    {u"Database", u""},    {u"Scenario", u""},
    {u"Meta", u""},        {u"MetaVersion", u""},
    {u"Language", u"ENU"}, {u"BufferingMode", u"ByRecord"},
    {u"Logging", u"None"},
};

constexpr LONG kFirstDescription = 7011;

// Events that mean the connection broke or was refused.  Of the server's
// notifications only these: 105, 114, and 101 with fewer than three
// arguments.
bool IsConnectionFailure(const NXEvent& event) {
    switch (event.type) {
        case NXEV_NOTIFICATION:
            return event.nativeNumber == 105 || event.nativeNumber == 114 ||
                   (event.nativeNumber == 101 && event.argCount < 3);
        case NXEV_NOTIFICATION_110:
        case NXEV_NOTIFICATION_111:
            return false;
        default:
            return true;
    }
}

}  // namespace

VantConnection::VantConnection(ZTXAdapter& adapter, const ZTXString& name,
                               const ZTXCollection<ZTXProperty>& properties)
    : ZTXConnection(adapter, name, properties) {
    const ZTXStatus status = Open();
    if (status.IsError()) {
        ZTXAdapter::gAddError(status);
    }
}

VantConnection::~VantConnection() = default;

ZTXString VantConnection::GetProperty(Property property, PropertyInfo info) {
    if (property < 0 || property >= kPropertyCount) {
        return ZTXString();
    }
    switch (info) {
        case kName:
            return kProperties[property].name;
        case kDefault:
            return kProperties[property].defaultText;
        case kDescription:
            return VantAdapter::GetMessage(kFirstDescription + property);
    }
    return ZTXString();
}

void VantConnection::CallbackFct(NXEvent* event, UserWord userData) {
    if (event == nullptr || !IsConnectionFailure(*event)) {
        return;
    }
    ZTXStatus status = ZTXFatalStr(u"VantConnection", __LINE__, VantAdapter::GetMessage(7004));
    status.SetContext(u"Event Number", ZTXData(static_cast<int>(event->type)));
    status.SetContext(u"Native Number", ZTXData(event->nativeNumber));
    status.SetContext(u"Owner ID", ZTXData(event->ownerId));
    for (INT i = 0; event->args != nullptr && i < event->argCount; ++i) {
        const RecordField& argument = event->args[i];
        if (argument.type == NXFT_STRING) {
            status.SetContext(u"Argument " + ZTXMessageArgument(i),
                              ZTXData(argument.value.text, ZTX::kCopy));
        }
    }
    ZTXAdapter* adapter = ZTXAdapter::gGetInstance(ZTXVantAdapterName);
    if (userData != 0) {
        throw ZTXCommFailureException(adapter, reinterpret_cast<VantConnection*>(userData), status);
    }
}

ZTXStatus VantConnection::Open() {
    return ZTXErrorStr(u"VantConnection", __LINE__,
                       u"Connections to a Vantrel server are not built into this adapter yet.");
}
