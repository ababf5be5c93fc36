// The connection's services: the service operations of its managers.
#include "D4Adapter.h"
#include "D4Connection.h"
#include "D4Operation.h"
#include "D4Service.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kConnectionServicesSource[] = u"D4Connection";
constexpr char16_t kSeparator[] = u"::";
constexpr LONG kNoSuchService = 3033;

}  // namespace

// Splits at the first separator: "Subscriptions::retrievenewrequest" asks the manager
// Subscriptions for retrievenewrequest. vGetServiceInfo and vCreateServiceInstance both resolve
// names here, so they agree on what is a service.
D4Operation* D4Connection::GetService(const ZTXString& name) const {
    const std::size_t separator = name.find(kSeparator);
    if (separator == ZTXString::npos) {
        return nullptr;
    }
    const D4Manager* manager = GetManager(name.substr(0, separator));
    if (manager == nullptr) {
        return nullptr;
    }
    // The 2 is the length of kSeparator and must change with it; a further "::" stays in the
    // operation's name.
    D4Operation* operation = manager->GetOperation(name.substr(separator + 2));
    // An operation of another type gives null too, just like an unknown name.
    return operation != nullptr && operation->GetOpType() == D4Operation::kOtherLibrary ? operation
                                                                                        : nullptr;
}

ZTXStatus D4Connection::vListService(std::vector<ZTXString>& names) const {
    for (const auto& [name, manager] : managers_) {
        // Visited in the order of the managers' names; without managers the list stays as given.
        manager->GetServices(names);
    }
    return ZTXStatus();
}

ZTXStatus D4Connection::vGetServiceInfo(const ZTXString& name, bool& asynchronous,
                                        ZTXCollection<ZTXParameter>& parameters) const {
    const D4Operation* operation = GetService(name);
    if (operation == nullptr) {
        // Neither output argument has been set here, so callers check the status first.
        return ZTXErrorStr(kConnectionServicesSource, __LINE__, kNoSuchService,
                           D4Adapter::GetMessage(12089, name));
    }
    asynchronous = false;
    operation->AsParameters(parameters);
    return ZTXStatus();
}

KCSmartPtr<ZTXService> D4Connection::vCreateServiceInstance(const ZTXString& name) {
    D4Operation* operation = GetService(name);
    if (operation == nullptr) {
        // D4Delta's constructor tests for this empty pointer and throws.
        return KCSmartPtr<ZTXService>();
    }
    return KCSmartPtr<ZTXService>(new D4Service(name, this, *operation));
}
