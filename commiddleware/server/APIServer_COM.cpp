/*
 * Connects to a database server over COM and turns the client API's requests into calls on its
 * database manager. Construction does the whole connect: find a manager, check its interface
 * version, then register a handle; a step that fails records a code and leaves the handle null.
 * Later requests look a database up by name, call it and map the COM result to a code, 0 for
 * success. The Load methods fill the lists that the base class keeps for the caller, while delta
 * and session records live in a pool that the next such request empties.
 */
#include "server/APIServer_COM.h"

#include <atomic>
#include <iostream>

#include "ComRegistry.h"
#include "ComThreads.h"
#include "KCComFlyweightFactory.h"
#include "apartment/KCComCreator.h"
#include "core/CvtOut.h"
#include "events/NotificationReceiver.h"
#include "records/VSRecords.h"
#include "registry/Shared.h"
#include "server/APIMeta.h"
#include "server/ComErrors.h"

namespace {

// The code of a connect that fails without a COM result of its own, and the
// fallback of the connect's COM results.
constexpr int kInvalidHostOrServer = -8;
// The same code serves two cases: a version mismatch found while connecting, and a later request
// for an interface that the server does not offer.
constexpr int kWrongServerVersion = -7;
constexpr int kNoSuchInterface = -7;
constexpr int kNoSuchDatabase = -9;

constexpr std::size_t kLauncherKeyNameUnits = 50;
// The registry's class text is read into 100 bytes.
constexpr LONG kClassTextBytes = 100;

// Starts at 60000 ms, one minute. It is atomic because it can be set while other threads connect;
// a creator is handed the value when it is made, so a change reaches later creations only.
std::atomic<DWORD> glbCreationTimeLimitMs{60000};

// The text of a string the server returned, the empty text for none.
KCString TextOf(const OLECHAR* text) {
    return KCString(text);
}

// The mapped result of an administration call on a database; -9 when the
// database was not found.
template <class Call>
int Administer(const com::Ptr<IKvsDatabase>& database, Call call) {
    // Only the pointer arrives here, so the reason for a failed lookup is no longer known: an
    // unknown name, a missing default database and a refused lookup all come out as -9, and the
    // call is not made.
    return database ? MapResult(call(*database.Get())) : kNoSuchDatabase;
}

// A meta handle's model for one call, the meta kept alive meanwhile.
class MetaModelOf {
  public:
    // An unknown or null handle gives a model whose two texts are null, and that model is still
    // sent to the server.
    explicit MetaModelOf(NXMETA_HDLS* meta) { GetMetaModel(meta, model_); }
    const VS_MetaModel* get() const { return &model_; }

  private:
    VS_MetaModel model_{};
};

// An open registry key, closed when it goes.
class RegKey {
  public:
    RegKey() = default;
    ~RegKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    // A copy would close the same key a second time.
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    HKEY get() const { return key_; }
    // Meant for a key that is not open yet: a second open through this pointer would overwrite the
    // first key without closing it.
    PHKEY Out() { return &key_; }

  private:
    HKEY key_ = nullptr;
};

}  // namespace

// The atom table searched is the process's own, so a match means that the server's name was added
// as an atom inside this process. A host name rules this out, even the name of the local machine.
bool FindVSLauncher(const KCString& host, const KCString& server) {
    return host.empty() && FindAtomW(server.c_str()) != 0;
}

bool GetServerClsID(CLSID& clsid, const KCString& host, const KCString& server) {
    // Set before anything can fail, so the caller has a defined class id even when the answer is
    // false. Only a text that parses replaces it.
    clsid = CLSID_VSServer0;
    // A name of 60 units is looked up by its first 50, so two names that agree that far share one
    // key; a shorter name is used whole.
    const std::u16string keyName =
        u"VSLauncher." + std::u16string(server.view().substr(0, kLauncherKeyNameUnits));
    RegKey machine;
    RegKey software;
    RegKey classes;
    RegKey launcher;
    // Each key is opened below the one before. The first failure stops the chain, and the keys
    // opened so far close when their owners go. An empty host is passed as null, which selects the
    // local machine's registry.
    if (RegConnectRegistryW(host.empty() ? nullptr : host.c_str(), HKEY_LOCAL_MACHINE,
                            machine.Out()) != ERROR_SUCCESS ||
        RegOpenKeyExW(machine.get(), u"SOFTWARE", 0, KEY_READ, software.Out()) != ERROR_SUCCESS ||
        RegOpenKeyExW(software.get(), u"Classes", 0, KEY_READ, classes.Out()) != ERROR_SUCCESS ||
        RegOpenKeyExW(classes.get(), keyName.c_str(), 0, KEY_READ, launcher.Out()) !=
            ERROR_SUCCESS) {
        return false;
    }
    // 100 bytes make 50 UTF-16 units. A class id in braces takes 38 units and its terminator one
    // more, so it fits.
    char16_t text[kClassTextBytes / sizeof(char16_t)] = {};
    LONG bytes = kClassTextBytes;
    if (RegQueryValueW(launcher.get(), u"CLSID", text, &bytes) != ERROR_SUCCESS) {
        return false;
    }
    // Ends the text inside the array whatever length the stored value had, as the parse below
    // reads up to a terminator. A proper class id ends long before index 49 and is not touched.
    text[std::size(text) - 1] = u'\0';
    // A text that does not parse names no launcher: the original would
    // create whatever the failed conversion left in the class id.
    CLSID parsed{};
    if (FAILED(CLSIDFromString(text, &parsed))) {
        return false;
    }
    clsid = parsed;
    return true;
}

void APIServer_COM::SetCreationTimeLimit(DWORD milliseconds) {
    glbCreationTimeLimitMs = milliseconds;
}

APIServer_COM::APIServer_COM(const KCString& host, const KCString& server)
    : APIServer(host, server) {
    // A failed connect still leaves a finished object. Its null handle tells it apart, and the
    // code waits in the connect error.
    Connect();
}

// The sessions are freed here, while this class's members still exist; the base destructor runs
// the same loop again for whatever is left. Freeing the pool ends the records that the delta and
// session calls handed out, so a caller must not keep them beyond the server. The apartment goes
// last, after both receiver pointers are cleared.
APIServer_COM::~APIServer_COM() {
    manager_.Unlink();
    manager2_.Unlink();
    receiverObject_ = nullptr;
    receiver_ = nullptr;
    KillDependents();
    infoPool_.FreeAll();
    // The receiver's apartment thread ends with its last reference.
    receiverApartment_ = nullptr;
}

// Makes the receiver at the first request, in an apartment of its own, and returns the same one
// afterwards. The lock is held during the whole making, so two callers cannot start two
// apartments. The members are set only after both steps have succeeded: a failure leaves them
// empty, and the next call starts afresh.
com::Ptr<IKvsNotification> APIServer_COM::GetNotificationReceiverP() {
    std::lock_guard hold(receiverLock_);
    if (receiver_) {
        return receiver_;
    }
    KCSmartPtr<KCComApartment> apartment(new KCComApartment);
    if (!apartment->Start()) {
        return nullptr;
    }
    com::Ptr<IKvsNotification> receiver;
    IUnknown* inApartment = nullptr;
    if (FAILED(apartment->CreateInstance(CreateNotificationReceiver, IKvsNotification::Iid,
                                         receiver.OutVoid(), &inApartment))) {
        return nullptr;
    }
    receiverApartment_ = apartment;
    receiver_ = receiver;
    // The factory's answer is the receiver's notification interface.
    receiverObject_ = static_cast<IKvsNotification*>(inApartment);
    return receiver_;
}

// Calls the object made in the apartment directly, not through the interface that
// GetNotificationReceiverP returns. The pointer is read under the lock but used after it is left,
// so a handler that asks for the receiver again does not wait on it. The pointer holds no
// reference, so this server must outlive the call. Without a receiver there is nothing to process.
void APIServer_COM::ProcessWaitingMessages() {
    IKvsNotification* receiver = nullptr;
    {
        std::lock_guard hold(receiverLock_);
        receiver = receiverObject_;
    }
    if (receiver != nullptr) {
        receiver->ProcessWaitingMessages();
    }
}

// Goes past the notification interface to the receiver's own dispatcher. The pointer is read and
// used under the same rules as in ProcessWaitingMessages.
void APIServer_COM::DeliverWaitingMessages() {
    IKvsNotification* receiver = nullptr;
    {
        std::lock_guard hold(receiverLock_);
        receiver = receiverObject_;
    }
    // The connection's receiver is always one of ours.
    if (receiver != nullptr) {
        static_cast<NotificationReceiver*>(receiver)->GetDispatcher()->DispatchNotifications();
    }
}

void APIServer_COM::CloseServer() {
    if (com::Ptr<IKvsDatabaseManager> manager = GetDatabaseManagerP()) {
        manager->Close();
    }
}

// APIServer::GetLastErrorCode reads the value stored here, so a caller who got a null handle can
// still learn the reason.
void APIServer_COM::Fail(HRESULT hr) {
    Shared::Instance().SetLastError(ComLastError::Connect,
                                    MapHRESULTToErrorCode(hr, kInvalidHostOrServer));
}

// Both remote ways of finding a server end here. The object must offer the launcher interface, and
// the login has to come before the manager is asked for. A step that fails records its own result
// and gives null, so callers add no code of their own.
com::Ptr<IUnknown> APIServer_COM::ManagerFromLauncher(const com::Ptr<IUnknown>& server) {
    com::Ptr<IVSServer2> launcher;
    HRESULT hr = server->QueryInterface(IVSServer2::Iid, launcher.OutVoid());
    if (FAILED(hr)) {
        Fail(hr);
        return nullptr;
    }
    launcher_ = launcher;
    // The launcher admits its clients by one fixed user and password.
    const com::BStr word(u"Rerar");
    hr = launcher->Login(word.Get(), word.Get());
    if (FAILED(hr)) {
        Fail(hr);
        return nullptr;
    }
    com::Ptr<IUnknown> manager;
    hr = ObjectResult(launcher->CreateObject(kVSDatabaseManagerClass, manager.Out()), manager);
    if (FAILED(hr)) {
        Fail(hr);
        return nullptr;
    }
    return manager;
}

// Looks in three places. When the server's name is an atom of this process and no host is given,
// the manager is made here, without a launcher or a login. Otherwise "&alpha" reads the launcher's
// class from the registry of alpha and creates it there, while plain "alpha" creates the service
// on alpha and asks it for the server by name. The last two go on through ManagerFromLauncher.
com::Ptr<IUnknown> APIServer_COM::FindManager() {
    KCString host = GetHostName();
    // "&" before the machine's name asks for its launcher.
    const bool launcherMode = host.view().starts_with(u'&');
    if (launcherMode) {
        host = host.Mid(1);
    }
    // Asked after the "&" has been taken off, so "&" alone counts as an empty host, just as ""
    // does.
    if (FindVSLauncher(host, GetServerName())) {
        com::Ptr<IUnknown> made = com::Ptr<IUnknown>::Attach(
            KCComFlyweightFactory::CreateFlyweight(kVSDatabaseManagerClass, nullptr));
        // A process that names the server but makes no manager is told as a
        // class that is not registered, not followed into a null object.
        if (!made) {
            Fail(REGDB_E_CLASSNOTREG);
        }
        return made;
    }
    com::Ptr<IUnknown> server;
    if (launcherMode) {
        CLSID launcherClass{};
        if (!GetServerClsID(launcherClass, host, GetServerName())) {
            Shared::Instance().SetLastError(ComLastError::Connect, kInvalidHostOrServer);
            return nullptr;
        }
        KCSmartPtr<KCComCreator> creator(
            new KCComCreator(launcherClass, IVSServer2::Iid, host, glbCreationTimeLimitMs));
        const HRESULT hr = creator->CreateInstance(server);
        if (FAILED(hr)) {
            Fail(hr);
            return nullptr;
        }
    } else {
        KCSmartPtr<KCComCreator> creator(new KCComCreator(
            CLSID_VantrelService, IVantrelService::Iid, host, glbCreationTimeLimitMs));
        com::Ptr<IUnknown> made;
        HRESULT hr = creator->CreateInstance(made);
        if (FAILED(hr)) {
            Fail(hr);
            return nullptr;
        }
        com::Ptr<IVantrelService> service;
        hr = made->QueryInterface(IVantrelService::Iid, service.OutVoid());
        // The check below covers both steps: when the query fails, the request is skipped and the
        // query's own result is reported.
        if (SUCCEEDED(hr)) {
            const com::BStr name(GetServerName().view());
            hr = ObjectResult(service->GetServerObject(name.Get(), server.Out()), server);
        }
        if (FAILED(hr)) {
            Fail(hr);
            return nullptr;
        }
    }
    return ManagerFromLauncher(server);
}

// Returns at the first step that fails, after a code has been recorded. The handle comes last
// because registering it lets other threads look this server up, and by then the manager is in
// place and its version is checked.
void APIServer_COM::Connect() {
    com::Ptr<IUnknown> unknown = FindManager();
    if (!unknown) {
        return;
    }
    com::Ptr<IKvsDatabaseManager> manager;
    HRESULT hr = unknown->QueryInterface(IKvsDatabaseManager::Iid, manager.OutVoid());
    if (FAILED(hr)) {
        Fail(hr);
        return;
    }
    manager_ = manager.Get();
    // A server without the second interface can still be connected to; only CreateNewDB2 then
    // answers -7.
    manager2_ = com::Ptr<IKvsDatabaseManager2>(unknown).Get();

    double version = 0;
    hr = manager->GetInterfaceVersion(&version);
    if (FAILED(hr)) {
        // The original compares whatever the failed call left; a failure is
        // reported as the failure it is.
        Fail(hr);
        return;
    }
    // The match must be exact: a newer server is refused just as an older one is.
    if (version != kVSInterfaceVersion) {
        Shared::Instance().SetLastError(ComLastError::Connect, kWrongServerVersion);
        std::cout << "NXAPI MSG: IDL Versions doesn't match. SVR:" << version
                  << "  NXAPI:" << kVSInterfaceVersion << std::endl;
        return;
    }
    MarkAsValid();
}

// ---- Databases ---------------------------------------------------------------

com::Ptr<IKvsDatabase> APIServer_COM::GetDefaultDatabase() const {
    com::Ptr<IKvsDatabase> database;
    if (MapResult(OnManager([&](IKvsDatabaseManager& manager) {
            return manager.GetDefaultDatabase(database.Out());
        })) != 0) {
        // The mapped code decides, not the pointer. Callers test only the pointer, so one that
        // came with a failure must be dropped.
        database.Reset();
    }
    return database;
}

com::Ptr<IKvsDatabase> APIServer_COM::FindDatabase(const KCString& name) const {
    com::Ptr<IKvsDatabase> database;
    if (MapResult(OnManager([&](IKvsDatabaseManager& manager) {
            return manager.FindDatabase(name.c_str(), database.Out());
        })) != 0) {
        database.Reset();
    }
    return database;
}

// An empty name stands for the default database. DestroyDB, ShutdownDB and GetDBLanguage call
// FindDatabase instead, so there an empty name goes to the server as it is and does not select the
// default.
com::Ptr<IKvsDatabase> APIServer_COM::GetDatabase(const KCString& name) const {
    return name.empty() ? GetDefaultDatabase() : FindDatabase(name);
}

// ---- Administration ------------------------------------------------------------

int APIServer_COM::CreateNewDB(NXMETA_HDLS* meta, const KCString& file, const KCString& language) {
    // Kept in a named local because the server gets a pointer into it, which must stay good until
    // the call returns.
    const MetaModelOf model(meta);
    return MapResult(OnManager([&](IKvsDatabaseManager& manager) {
        return manager.CreateDatabase(file.c_str(), model.get(), language.c_str());
    }));
}

int APIServer_COM::CreateNewDB2(NXMETA_HDLS* meta, const KCString& file) {
    com::Ptr<IKvsDatabaseManager2> manager = GetDatabaseManager2P();
    if (!manager) {
        return kNoSuchInterface;
    }
    const MetaModelOf model(meta);
    return MapResult(manager->CreateDatabase2(file.c_str(), model.get()));
}

int APIServer_COM::DestroyDB(const KCString& database) {
    return Administer(FindDatabase(database), [&](IKvsDatabase& found) { return found.Destroy(); });
}

int APIServer_COM::ShutdownDB(const KCString& database, LONG timeout, bool force) {
    return Administer(FindDatabase(database),
                      [&](IKvsDatabase& found) { return found.Shutdown(timeout, force ? 1 : 0); });
}

int APIServer_COM::RestoreDBFromArchive(NXMETA_HDLS* meta, const KCString& file) {
    const MetaModelOf model(meta);
    return MapResult(OnManager([&](IKvsDatabaseManager& manager) {
        return manager.RestoreFromArchive(file.c_str(), model.get());
    }));
}

int APIServer_COM::RestoreDBFromAsciiFile(NXMETA_HDLS* meta, const KCString& scriptFile,
                                          const KCString& databaseFile) {
    const MetaModelOf model(meta);
    return MapResult(OnManager([&](IKvsDatabaseManager& manager) {
        // The script comes first, the model second and the database file last. Both files are
        // plain texts to the compiler, so exchanging them would go unnoticed.
        return manager.RestoreFromScript(scriptFile.c_str(), model.get(), databaseFile.c_str());
    }));
}

int APIServer_COM::SaveDBToArchive(const KCString& database) {
    // The empty file name is what makes this an archive request, so CloneDB called with an empty
    // file sends the server the same thing.
    return CloneDB(database, KCString());
}

int APIServer_COM::SaveDBToAsciiFile(const KCString& database, const KCString& scriptFile) {
    return Administer(GetDatabase(database),
                      [&](IKvsDatabase& found) { return found.SaveAsScript(scriptFile.c_str()); });
}

int APIServer_COM::CloneDB(const KCString& database, const KCString& file) {
    return Administer(GetDatabase(database),
                      [&](IKvsDatabase& found) { return found.Clone(file.c_str()); });
}

KCString APIServer_COM::GetDBLanguage(const KCString& database) {
    com::Ptr<IKvsDatabase> found = FindDatabase(database);
    if (!found) {
        return KCString();
    }
    ComStringRetVal language;
    return MapResult(found->GetLanguage(language.Out())) == 0 ? TextOf(language.Get()) : KCString();
}

// Puts a text of the server's answer into the pool, because the answer itself goes when the
// calling method returns. A null text becomes the empty text.
const NXChar* APIServer_COM::KeepText(const OLECHAR* text) {
    return CvtOut_CSTR(infoPool_, text != nullptr ? text : u"", true);
}

// Copies the server's nested answer into flat arrays from the pool. A delta with 3 operations and
// 2 classes of 4 and 0 members takes one array of 3, one of 2 and two member arrays, plus 13
// texts: 2 for the delta, 3 for the operations, 4 for the classes and 4 for the members. The pool
// is emptied before the lookup, so earlier records are gone even when this call fails. The
// out-parameters are written last.
int APIServer_COM::GetDeltaInfoV(const KCString& database, int* count, const DeltaInfo** deltas) {
    infoPool_.FreeAll();
    com::Ptr<IKvsDatabase> found = GetDatabase(database);
    if (!found) {
        return kNoSuchDatabase;
    }
    ComRetVal<VS_DeltaInfoVector> answer;
    const int code = MapResult(found->GetDeltaInfos(answer.Out()));
    if (code != 0) {
        return code;
    }
    const VS_DeltaInfoVector& vector = answer.Get();
    auto* records = static_cast<DeltaInfo*>(infoPool_.Allocate(sizeof(DeltaInfo) * vector.count));
    for (ULONG i = 0; i < vector.count; ++i) {
        const VS_DeltaInfo& from = vector.data[i];
        DeltaInfo& to = records[i];
        to.deltaName = KeepText(from.deltaName);
        to.baseTrnName = KeepText(from.baseTrnName);
        to.operCount = static_cast<INT>(from.opers.count);
        auto* opers = static_cast<DeltaAddedOper*>(
            infoPool_.Allocate(sizeof(DeltaAddedOper) * from.opers.count));
        for (ULONG o = 0; o < from.opers.count; ++o) {
            opers[o].operName = KeepText(from.opers.data[o].operName);
        }
        to.opers = opers;
        to.classCount = static_cast<INT>(from.classes.count);
        auto* classes = static_cast<DeltaAddedClass*>(
            infoPool_.Allocate(sizeof(DeltaAddedClass) * from.classes.count));
        for (ULONG c = 0; c < from.classes.count; ++c) {
            const VS_DeltaAddedClass& added = from.classes.data[c];
            classes[c].className = KeepText(added.className);
            classes[c].filterCondition = KeepText(added.filterCondition);
            classes[c].memberCount = static_cast<INT>(added.memberNames.count);
            auto* members = static_cast<const NXChar**>(
                infoPool_.Allocate(sizeof(const NXChar*) * added.memberNames.count));
            for (ULONG m = 0; m < added.memberNames.count; ++m) {
                members[m] = KeepText(added.memberNames.data[m]);
            }
            classes[c].memberNames = members;
        }
        to.classes = classes;
    }
    *count = static_cast<int>(vector.count);
    *deltas = records;
    return 0;
}

int APIServer_COM::GetSessionInfoV(const KCString& database, UINT* count,
                                   const NXSessionInfo** sessions) {
    // The pool is shared with GetDeltaInfoV, so this also ends the delta records handed out
    // before.
    infoPool_.FreeAll();
    com::Ptr<IKvsDatabase3> third;
    if (const int missing = GetDatabase3(database, third); missing != 0) {
        return missing;
    }
    ComRetVal<VS_SessionInfoVector> answer;
    const int code = MapResult(third->GetSessionInfos(answer.Out()));
    if (code != 0) {
        return code;
    }
    const VS_SessionInfoVector& vector = answer.Get();
    auto* records =
        static_cast<NXSessionInfo*>(infoPool_.Allocate(sizeof(NXSessionInfo) * vector.count));
    for (ULONG i = 0; i < vector.count; ++i) {
        const VS_SessionInfo& from = vector.data[i];
        // The values are matched to the fields by position, so their order must follow the
        // record's declaration. The last two texts are constants, as nothing in the server's
        // answer is read for them.
        records[i] = NXSessionInfo{static_cast<ULONG>(from.id),
                                   KeepText(from.userName),
                                   KeepText(from.hostName),
                                   from.logonTime,
                                   KeepText(from.serviceName),
                                   static_cast<ULONG>(from.percentDone),
                                   u"",
                                   u""};
    }
    *count = vector.count;
    *sessions = records;
    return 0;
}

// Keeps two failures apart: -9 when the database cannot be had, -7 when it is there but does not
// offer the third interface. The callers pass the code on unchanged.
int APIServer_COM::GetDatabase3(const KCString& database, com::Ptr<IKvsDatabase3>& third) const {
    com::Ptr<IKvsDatabase> found = GetDatabase(database);
    if (!found) {
        return kNoSuchDatabase;
    }
    third = com::Ptr<IKvsDatabase3>(found);
    return third ? 0 : kNoSuchInterface;
}

int APIServer_COM::KillSession(const KCString& database, const KCString& session, LONG timeout,
                               bool force) {
    com::Ptr<IKvsDatabase3> third;
    if (const int missing = GetDatabase3(database, third); missing != 0) {
        return missing;
    }
    return MapResult(third->KillSession(session.c_str(), timeout, force ? 1 : 0));
}

int APIServer_COM::CreateDBFromRDBMS(NXMETA_HDLS* meta, const KCString& file,
                                     const KCString& journalPath, const KCString& connectName) {
    const MetaModelOf model(meta);
    return MapResult(OnManager([&](IKvsDatabaseManager& manager) {
        // The order differs from this method's own parameters: the connect name goes first, then
        // the file and the journal path. All three have the same type, so a mix-up would still
        // compile.
        return manager.CreateFromRelational(connectName.c_str(), file.c_str(), journalPath.c_str(),
                                            model.get());
    }));
}

int APIServer_COM::EnableJournal(const KCString& database, const KCString& journalPath) {
    return Administer(GetDatabase(database), [&](IKvsDatabase& found) {
        return found.EnableJournal(journalPath.c_str());
    });
}

int APIServer_COM::DisableJournal(const KCString& database, const KCString& journalPath) {
    return Administer(GetDatabase(database), [&](IKvsDatabase& found) {
        return found.DisableJournal(journalPath.c_str());
    });
}

LONG APIServer_COM::GetMemoryUsage(const KCString& database) {
    // No database uses no memory: a failure is told from a size by -1.
    constexpr LONG kNoSize = -1;
    com::Ptr<IKvsDatabase> found = GetDatabase(database);
    if (!found) {
        return kNoSize;
    }
    // Given back only when the call succeeds, so 0 is a real size and not a sign of failure.
    LONG bytes = 0;
    return MapResult(found->GetMemoryUsage(&bytes)) == 0 ? bytes : kNoSize;
}

// Has three outcomes: a fixed error text when the database cannot be had, the empty text when the
// server refuses the check, and otherwise the server's report. A missing report is also given as
// the empty text, so that alone does not prove a failure.
KCString APIServer_COM::CheckDatabaseIntegrity(const KCString& database, bool fix) {
    com::Ptr<IKvsDatabase> found = GetDatabase(database);
    if (!found) {
        return KCString(u"Error: Database not found.");
    }
    ComStringRetVal report;
    return MapResult(found->CheckIntegrity(report.Out(), fix ? 1 : 0)) == 0 ? TextOf(report.Get())
                                                                            : KCString();
}

// ---- What the server lists ---------------------------------------------------------

void APIServer_COM::LoadAvailableDatabases(NXMETA_HDLS* meta, std::vector<KCString>& names) {
    const MetaModelOf model(meta);
    ULONG count = 0;
    IKvsDatabase** databases = nullptr;
    const HRESULT hr = OnManager([&](IKvsDatabaseManager& manager) {
        return manager.GetDatabases(model.get(), &count, &databases);
    });
    // The list request has no code to return, so the reason goes where GetLastErrorCode finds it,
    // although the connection itself was made earlier.
    if (FAILED(hr)) {
        Shared::Instance().SetLastError(ComLastError::Connect,
                                        MapHRESULTToErrorCode(hr, kInvalidHostOrServer));
        return;
    }
    // Every pointer is released, also when a name cannot be had.
    std::vector<com::Ptr<IKvsDatabase>> held;
    // Takes over the reference in each element. The null test matters because a count could come
    // without an array.
    for (ULONG i = 0; databases != nullptr && i < count; ++i) {
        held.push_back(com::Ptr<IKvsDatabase>::Attach(databases[i]));
    }
    // Frees only the array; the references it carried now belong to the held pointers. A null
    // array is accepted.
    CoTaskMemFree(databases);
    for (const com::Ptr<IKvsDatabase>& database : held) {
        ComStringRetVal name;
        // A null entry or a database whose name is refused is left out, and the rest are still
        // listed.
        if (database && MapResult(database->GetName(name.Out())) == 0) {
            names.push_back(TextOf(name.Get()));
        }
    }
}

void APIServer_COM::LoadAvailableServices(NXMETA_HDLS* meta, std::vector<KCString>& all,
                                          std::vector<KCString>& nonPrivate) {
    const MetaModelOf model(meta);
    // Asks twice: the pass with 0 fills the full list, the pass with 1 the list without private
    // services. Each pass has an answer of its own, so the first is released before the second is
    // requested.
    for (const BYTE skipPrivate : {BYTE{0}, BYTE{1}}) {
        ComRetVal<VS_StringVector> answer;
        const HRESULT hr = OnManager([&](IKvsDatabaseManager& manager) {
            return manager.GetServiceNames(model.get(), skipPrivate, answer.Out());
        });
        if (FAILED(hr)) {
            Shared::Instance().SetLastError(ComLastError::Connect,
                                            MapHRESULTToErrorCode(hr, kInvalidHostOrServer));
            return;
        }
        std::vector<KCString>& names = skipPrivate != 0 ? nonPrivate : all;
        for (ULONG i = 0; i < answer.Get().count; ++i) {
            names.push_back(TextOf(answer.Get().data[i]));
        }
    }
}

// After a failure nothing is added, the base class's cache stays empty, and its next request asks
// the server again.
void APIServer_COM::LoadAvailableMetas(std::vector<KCSmartPtr<APIMeta>>& metas) {
    ComRetVal<VS_MetaModelVector> answer;
    if (MapResult(OnManager([&](IKvsDatabaseManager& manager) {
            return manager.GetMetaModels(answer.Out());
        })) != 0) {
        return;
    }
    for (ULONG i = 0; i < answer.Get().count; ++i) {
        const VS_MetaModel& model = answer.Get().data[i];
        // Making the meta also registers it, and the registry's reference keeps it alive after the
        // caller's list is gone. Each fill therefore creates new handles, which is why the base
        // class calls this only when its cache is empty.
        metas.emplace_back(new APIMeta(TextOf(model.name), TextOf(model.version)));
    }
}

std::vector<KCString> APIServer_COM::LoadAvailableTransactions(const KCString& database,
                                                               bool versionOnly) {
    // The names stay empty when the database cannot be had or the request fails, so the caller
    // cannot tell either from a database without transactions. The base class calls this before it
    // takes its cache lock.
    std::vector<KCString> names;
    com::Ptr<IKvsDatabase> found = GetDatabase(database);
    if (!found) {
        return names;
    }
    ComRetVal<VS_StringVector> answer;
    if (MapResult(found->GetTransactionNames(answer.Out(), versionOnly ? 1 : 0)) != 0) {
        return names;
    }
    for (ULONG i = 0; i < answer.Get().count; ++i) {
        names.push_back(TextOf(answer.Get().data[i]));
    }
    return names;
}

// Copies everything into the components' own strings, since the answer is released on return and
// the base class then points its output records at these copies.
void APIServer_COM::LoadServerComponents(std::vector<Component>& components) {
    ComRetVal<VS_PlugInInfoVector> answer;
    if (MapResult(OnManager([&](IKvsDatabaseManager& manager) {
            return manager.GetLoadedComponents(answer.Out());
        })) != 0) {
        return;
    }
    for (ULONG i = 0; i < answer.Get().count; ++i) {
        const VS_PlugInInfo& record = answer.Get().data[i];
        // The reference is good only until the next component is added, as growing the vector may
        // move its elements; it is not used beyond this round.
        Component& component = components.emplace_back();
        component.name = TextOf(record.name);
        component.status = record.status;
        component.run = record.run;
        component.threaded = record.threaded;
        for (ULONG d = 0; d < record.dependants.count; ++d) {
            component.dependants.push_back(TextOf(record.dependants.data[d]));
        }
    }
}
