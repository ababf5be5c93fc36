#include "D4Connection.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "ComSystem.h"
#include "D4Adapter.h"
#include "D4Delta.h"
#include "D4Discovery.h"
#include "KCPath.h"
#include "ZTXCommFailureException.h"

namespace {

constexpr char16_t kConnectionSource[] = u"D4Connection";
constexpr char16_t kDirectoryAccess[] = u"java:com.vorlan.d4.dqx1.AccessForCom";
// The layer has stores to list only where it keeps a change log.
constexpr char16_t kDeltaSupportClass[] = u"depotrelay.Stores";
constexpr LONG kDeltaSupportProbeFetch = 2;
constexpr LONG kNotCommitted = 3040;

ZTXString PropertyText(const ZTXConnection& connection, const char16_t* name) {
    const ZTXProperty* property = connection.GetConnectionProperties().GetP(name);
    return property != nullptr ? property->Value().AsString() : ZTXString();
}

// Whether the global error list holds an error among the statuses after
// the first `conditions` conditions.
bool ErrorAddedAfter(unsigned conditions) {
    const ZTXStatus errors = ZTXAdapter::gGetError(false);
    for (unsigned index = conditions; index < errors.GetNbStatus(); ++index) {
        if (errors.GetVal(index).type >= ZTX::kError) {
            return true;
        }
    }
    return false;
}

// Runs one step of the reading of a library: what fails goes to `faults`,
// and the discovery goes on.  A system failure says in its text which
// library could not be read (message `cannotRead`), with the system's
// reason in the COM contexts.
template <class Step>
bool Reporting(D4Connection& connection, D4Faults& faults, LONG cannotRead,
               const KCString& libraryPath, Step step) {
    try {
        step();
        return true;
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (const ZTXCOMExceptionWithStack& error) {
        faults.Add(
            cannotRead, 0, libraryPath.str(),
            [&] {
                const ZTXStatus status =
                    ZTXErrorStr(kConnectionSource, __LINE__, 3059,
                                D4Adapter::GetMessage(cannotRead, libraryPath.str()));
                return ZTXSetComContext(error, status, &connection);
            },
            [&] { return libraryPath.str(); });
    } catch (const ZTXStatus& status) {
        faults.Add(
            D4Faults::kRaised, 0, libraryPath.str(), [&] { return status; },
            [&] { return libraryPath.str(); });
    }
    return false;
}

// The caller's word that a commit was made in part: which managers' work is
// in the store and which is not; success when nothing or all was committed.
ZTXStatus CommittedInPart(const ZTXString& committed, const ZTXString& dropped) {
    if (committed.empty() || dropped.empty()) {
        return ZTXStatus();
    }
    ZTXStatus partial = ZTXWarningStr(kConnectionSource, __LINE__, kNotCommitted,
                                      D4Adapter::GetMessage(12096, committed, dropped));
    partial.SetContext(D4Adapter::GetMessage(12097), ZTXData(committed));
    partial.SetContext(D4Adapter::GetMessage(12098), ZTXData(dropped));
    return partial;
}

void AppendName(ZTXString& names, const ZTXString& name) {
    names += (names.empty() ? u"" : u", ") + name;
}

}  // namespace

const char16_t D4Connection::kFolderVariable[] = u"ZTXDQXS";

D4Connection::D4Connection(ZTXAdapter& adapter, const ZTXString& name,
                           const ZTXCollection<ZTXProperty>& properties,
                           const KCString& deliverablePath)
    : ZTXConnection(adapter, name, properties), deliverablePath_(deliverablePath) {}

D4Connection::~D4Connection() {
    managers_.clear();
    userSession_ = nullptr;
    userInfo_ = nullptr;
}

void D4Connection::D4Connection_Constructor() {
    // Only what this connection's discovery reports keeps it from opening:
    // errors that earlier calls left on the list are no concern of its own.
    const unsigned before = ZTXAdapter::gGetError(false).GetNbStatus();
    InitManagers();
    if (managers_.empty() || ErrorAddedAfter(before)) {
        return;
    }
    Init();
}

void D4Connection::InitManagers() {
    KCString folderText(trim(PropertyText(*this, D4Adapter::D4DQXPathKey)));
    if (folderText.empty()) {
        const char16_t* variable = _wgetenv(kFolderVariable);
        folderText = KCString(variable);
    }
    D4Faults faults;
    const D4LibrarySearch search(deliverablePath_, folderText, faults);
    for (const KCString& library : search.GetLibraries(faults)) {
        NewManagers(library, faults);
    }
    faults.Report();
    if (managers_.empty()) {
        // A list file decides alone, and no folder was searched then.
        const ZTXString where = search.HasListFile()
                                    ? D4Adapter::GetMessage(12091, search.GetListFile().str())
                                : search.GetFolders().empty()
                                    ? D4Adapter::GetMessage(12136, folderText.str())
                                    : D4Adapter::GetMessage(12019, search.GetLastFolder().str());
        ZTXAdapter::gAddError(ZTXFatalStr(kConnectionSource, __LINE__, 3059, where));
    }
}

void D4Connection::NewManagers(const KCString& libraryPath, D4Faults& faults) {
    D4TableBuilder::Managers found;
    // Read before the classes are made: a manager that lacks a coclass is
    // refused, however many classes it has, before they take memory.
    const auto coclasses = [&] {
        D4Coclasses read;
        Reporting(*this, faults, 12017, libraryPath,
                  [&] { D4ReadCoclasses(libraryPath.str(), read); });
        return read;
    };
    Reporting(*this, faults, 12015, libraryPath,
              [&] { LoadMetaInformation(*this, libraryPath.str(), found, faults, coclasses); });
    D4ManagerFaults managerFaults(faults, libraryPath.str());
    for (std::unique_ptr<D4Manager>& manager : found) {
        // A second manager of a name would take the first one's place and
        // destroy it while the framework still holds its classes.
        if (const D4Manager* kept = GetManager(manager->GetName())) {
            managerFaults.ManagerKnown(manager->GetName(), kept->GetDllName(), kept->GetName());
            continue;
        }
        if (manager->IsValid(managerFaults)) {
            // Kept before its classes are listed: a manager that could not
            // be kept for running out of memory would delete classes that
            // the connection lists.
            const ZTXString name = manager->GetName();
            std::unique_ptr<D4Manager>& kept = managers_[name];
            kept = std::move(manager);
            kept->RegisterClasses();
        }
    }
}

void D4Connection::Init() {
    try {
        const IDispatchPtr directory = getLegacyDirectory_AccessForCom();
        const IDispatchPtr toolkit = getDirectoryToolkit(directory.Get());
        const IDispatchPtr busComponent = getBusComponent(toolkit.Get(), GetComponentName());
        const LONG company = getCompanyNumberForBC(busComponent.Get());
        SetConnectionProperty(D4Adapter::D4CompanyNumberKey, ZTXData(company, ZTX::kInteger));

        const ZTXString user = trim(PropertyText(*this, D4Adapter::D4UserKey));
        const ZTXString password = trim(PropertyText(*this, D4Adapter::D4PasswordKey));
        if (!user.empty() || !password.empty()) {
            const IDispatchPtr access = BindToObject(kDirectoryAccess);
            const IDispatchPtr dqxToolkit = DispatchCall(
                access.Get(), GetIDsOfNames(access.Get(), "dqxToolkit_getDefaultToolkit", false),
                IDispatchPtr_tag);
            IDispatchPtr userInfo = DispatchCall(
                dqxToolkit.Get(), GetIDsOfNames(dqxToolkit.Get(), "CreateUserInfo", false),
                IDispatchPtr_tag);
            DispatchCall(userInfo.Get(), GetIDsOfNames(userInfo.Get(), "setUserName", false),
                         void_tag, user);
            DispatchCall(userInfo.Get(), GetIDsOfNames(userInfo.Get(), "setPassword", false),
                         void_tag, password);
            IDispatchPtr session = DispatchCall(
                dqxToolkit.Get(), GetIDsOfNames(dqxToolkit.Get(), "CreateUserSession", false),
                IDispatchPtr_tag, userInfo.Get());
            addManagerId_ = GetIDsOfNames(session.Get(), "AddManager", false);
            userInfo_ = std::move(userInfo);
            userSession_ = std::move(session);
        }
        valid_ = true;
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (const ZTXCOMExceptionWithStack& error) {
        ReportInitFailure(ZTXSetComContext(
            error, ZTXD4MapComStatus(kConnectionSource, __LINE__, error, this), this));
    } catch (const ZTXStatus& status) {
        ReportInitFailure(status);
    }
}

void D4Connection::ReportInitFailure(ZTXStatus status) {
    status.SetContext(D4Adapter::GetMessage(12054), ZTXData(GetComponentName()));
    ZTXString address;
    try {
        address = getDirectoryURL();
    } catch (const ZTXStatus&) {
    } catch (const ZTXCOMExceptionWithStack&) {
    }
    status.SetContext(D4Adapter::GetMessage(12060), ZTXData(address));
    ZTXAdapter::gAddError(status);
}

ZTXString D4Connection::GetComponentName() const {
    const ZTXProperty* host = GetConnectionProperties().GetP(D4Adapter::D4HostKey);
    if (host == nullptr || host->Value().IsNull() || host->Value().IsEmpty()) {
        return D4Adapter::D4HostDefaultValue;
    }
    return host->Value().AsString();
}

LONG D4Connection::GetTimeout() const {
    const ZTXProperty* timeout = GetConnectionProperties().GetP(D4Adapter::D4TimeoutKey);
    return timeout != nullptr ? timeout->Value().AsInteger(-1) : -1;
}

const ZTXData* D4Connection::GetCompanyNumber() const {
    const ZTXProperty* company = GetConnectionProperties().GetP(D4Adapter::D4CompanyNumberKey);
    return company != nullptr ? &company->Value() : nullptr;
}

D4Manager* D4Connection::GetManager(const ZTXString& name) const {
    auto found = managers_.find(name);
    return found != managers_.end() ? found->second.get() : nullptr;
}

ZTXStatus D4Connection::AddClass(D4Class* newClass) {
    newClass->SetName(newClass->GetFormalName());
    return ZTXConnection::AddClass(newClass);
}

ZTXStatus D4Connection::Commit(ZTXObjectsStatus& objects, ManagerNames* committedNames) {
    // Each manager commits on its own, so a transaction over several can
    // be made in part.  Once one has failed, the rest drop their work, so
    // that no more of it is written than was already; the caller is then
    // told which managers' work is in the store and which is not.
    ZTXStatus combined;
    ZTXString committed;
    ZTXString dropped;
    auto manager = managers_.begin();
    try {
        for (; manager != managers_.end(); ++manager) {
            if (!manager->second->IsStarted()) {
                continue;
            }
            if (dropped.empty()) {
                const ZTXStatus status = manager->second->Commit(objects);
                combined.Add(status);
                if (!status.IsError()) {
                    AppendName(committed, manager->first);
                    if (committedNames != nullptr) {
                        committedNames->insert(manager->first);
                    }
                    continue;
                }
            }
            combined.Add(manager->second->Rollback());
            AppendName(dropped, manager->first);
        }
    } catch (const ZTXCommFailureException&) {
        // The lost connection drops the work of this manager and the rest;
        // what the ones before wrote stays, and the caller must hear of it.
        for (; manager != managers_.end(); ++manager) {
            if (manager->second->IsStarted()) {
                AppendName(dropped, manager->first);
            }
        }
        const ZTXStatus partial = CommittedInPart(committed, dropped);
        if (!partial.IsSuccess()) {
            ZTXAdapter::gAddError(partial);
        }
        throw;
    }
    combined.Add(CommittedInPart(committed, dropped));
    return combined;
}

ZTXStatus D4Connection::Rollback() {
    ZTXStatus combined;
    for (auto& [name, manager] : managers_) {
        combined.Add(manager->Rollback());
    }
    return combined;
}

bool D4Connection::vHasDeltaSupport() const {
    if (deltaSupport_ == DeltaSupport::kUnknown) {
        deltaSupport_ = DeltaSupport::kNo;
        if (ZTXClass* stores = GetClassP(kDeltaSupportClass, true)) {
            ZTXIterator probe = stores->GetIterator(u"", u"", kDeltaSupportProbeFetch);
            const ZTXStatus first = probe.GetNext();
            if (first.IsSuccess()) {
                deltaSupport_ = DeltaSupport::kYes;
            } else if (first.GetCode() == 3034) {
                ZTXAdapter::gAddError(first);
            }
        }
    }
    return deltaSupport_ == DeltaSupport::kYes;
}

ZTXDelta* D4Connection::vGetDelta(const ZTXCollection<ZTXProperty>& properties, DeltaContext) {
    try {
        // The framework owns the delta.
        return new (std::nothrow) D4Delta(*this, properties);
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (const ZTXStatus& status) {
        ZTXAdapter::gAddError(status);
        return nullptr;
    } catch (const std::bad_alloc&) {
        // The delta's properties and the reading of the subscription's
        // last request allocate beyond the delta itself; reporting may fail
        // in turn, and then the null says it.
        try {
            ZTXAdapter::gAddError(D4OutOfMemory(kConnectionSource, __LINE__));
        } catch (const std::bad_alloc&) {
        }
        return nullptr;
    }
}

ZTXStatus D4Connection::vClose() {
    ZTXStatus combined;
    for (auto& [name, manager] : managers_) {
        combined.Add(manager->RemoveAllClasses());
    }
    return combined;
}

ZTXClass* D4Connection::vNewClass(const ZTXString&) {
    return nullptr;
}

ZTXConnection::Transaction* D4Connection::vNewTransaction(ZTXTransaction* transaction) {
    try {
        // The framework owns the transaction.
        return new D4Transaction(*this, transaction);
    } catch (const std::bad_alloc&) {
        ZTXAdapter::gAddError(D4OutOfMemory(kConnectionSource, __LINE__));
        return nullptr;
    }
}

D4Transaction::D4Transaction(D4Connection& connection, ZTXTransaction* transaction)
    : Transaction(connection, transaction), connection_(connection) {
    connection_.transactions_.push_back(this);
}

D4Transaction::~D4Transaction() {
    std::erase(connection_.transactions_, this);
}

ZTXStatus D4Transaction::vCommit(ZTXObjectsStatus& objects) {
    const ZTXStatus status = connection_.Commit(objects, &storedWithin_);
    PassStoredOn();
    return status;
}

ZTXStatus D4Transaction::vRollback() {
    ZTXStatus status = connection_.Rollback();
    if (!storedWithin_.empty()) {
        ZTXString names;
        for (const ZTXString& name : storedWithin_) {
            AppendName(names, name);
        }
        ZTXStatus stored =
            ZTXWarningStr(kConnectionSource, __LINE__, D4Adapter::GetMessage(12122, names));
        stored.SetContext(D4Adapter::GetMessage(12097), ZTXData(names));
        status.Add(stored);
    }
    PassStoredOn();
    return status;
}

void D4Transaction::PassStoredOn() {
    const auto self =
        std::find(connection_.transactions_.begin(), connection_.transactions_.end(), this);
    if (self != connection_.transactions_.begin() && self != connection_.transactions_.end()) {
        (*std::prev(self))->storedWithin_.merge(storedWithin_);
    }
}
