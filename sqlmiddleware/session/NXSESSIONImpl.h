// NXSESSIONImpl: the SQL middleware's object behind a session handle, one
// logon to one database of a server.
//
// The first session of a server logs on through the server's own
// connection; while it lives, every other session opens a connection of its
// own.  Opening a session prepares the statements that its transactions and
// signals run, names its scenario to the server, registers the session as
// the receiver of its connection's notifications and opens its root
// transaction, which is named after the scenario ("Root" without one).
//
// The session is the parent of every transaction, cursor, signal and
// statement handle opened under it: deleting it deletes them, waits for the
// messages it posted to be sent, stops the delivery of its notifications and
// logs its connection off.
//
// Notifications arrive on whichever thread the SQL client reads them
// (OnCall, NXSessionEvents.cpp): those about a transaction go to that
// transaction, the server's message about the connection (123) goes to the
// process-wide callback, and any other one to the session's event callback
// or, when the session has none, to the process-wide one.
#ifndef SQLMIDDLEWARE_NXSESSIONIMPL_H_
#define SQLMIDDLEWARE_NXSESSIONIMPL_H_

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "KCCriticalSection.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "catalogue/NXClass.h"
#include "condition/NXCExpr.h"
#include "condition/NXCParser.h"
#include "condition/NXConditionServices.h"
#include "core/NXMemPool.h"
#include "core/NXMruEntries.h"
#include "core/NXOutArray.h"
#include "events/NXMessagePoster.h"
#include "session/NXSessionBase.h"
#include "signal/NXSignal.h"

class NXCURHDLImpl;
class NXSERVERImpl;
class NXTRNHDLImpl;
class NXTrnWorker;
struct NXSortOrder;

class NXSESSIONImpl : public NXSessionBase, public NXConditionSqlWriter {
  public:
    using NotifID = SQLNotifCallBackI::NotifID;

    // The statements every session prepares when it opens, in the order in
    // which they are prepared.
    enum PreparedStatement {
        kBeginTrn,
        kRollbackTrn,
        kCommitTrn,
        kOpenTrn,
        kCloseTrn,
        kSetTrnDescription,
        kListTransactions,
        kGetTrnErrors,
        kGetClassNameFromObjID,
        kSelectSignalInstance,
        kUpdateSignalInstance,
        kSelectSignalParams,
        kPreparedStatementCount
    };

    // Registers the session under `server` and in its list of sessions, on
    // `connection`, which is logged on already; sends nothing.
    NXSESSIONImpl(NXSERVERImpl& server, const KCSmartPtr<SQLSessionI>& connection,
                  const KCString& user, const KCString& database, const KCString& scenario);
    // Waits until every message the session posted has been sent (released
    // by a callback on the thread that sends them, it leaves them to that
    // thread), deletes everything opened under the session, leaves the
    // server's list, stops the delivery of notifications and logs the
    // connection off; the server's own connection is then free for the
    // server's next session.
    ~NXSESSIONImpl() override;

    // The session behind a handle, kept while the reference is held; none
    // for an unknown handle and for a handle of another kind.
    static NXHandleRef<NXSESSIONImpl> FromHandle(NXSESSION_HDLS* handle);

    // Makes the root transaction, prepares the statements, names the
    // scenario and reads the session's id, registers for notifications and
    // opens the root transaction.  False, with the cause in `error`, at the
    // first step that fails; a warning counts as success.  A step that fails
    // without a server error leaves NXUndefinedError.
    bool Open(SQLErrorPtr& error);

    NXSERVERImpl& Server() const { return server_; }
    SQLSessionI& Connection() const { return *connection_; }
    // Whether the session runs on the server's own connection.
    bool UsesServerConnection() const { return usesServerConnection_; }
    // The server's id of the session; 0 when transactions are managed by
    // another party (the option SQLManagedTrn), which leaves it unread.
    LONG SessionId() const { return sessionId_; }
    const KCString& UserName() const { return userName_; }
    const KCString& DatabaseName() const { return databaseName_; }
    // As given at creation, empty when none was given.
    const KCString& ScenarioName() const { return scenarioName_; }
    // The scenario, or "Root" for a session without one.
    KCString RootTrnName() const;
    // Null only while the session is being opened or deleted.
    NXTRNHDLImpl* RootTransaction() const { return rootTransaction_; }
    // Whether the session is being deleted.  Its log-off ends its
    // transactions on the server, which therefore close none on their own.
    bool Ending() const { return ending_.load(); }

    // A statement prepared at opening.  Its parameters are set and it runs
    // under StatementLock(), since every transaction of the session shares it.
    SQLStatementI& Statement(PreparedStatement which) const { return *statements_[which]; }
    KCCriticalSection& StatementLock() { return statementLock_; }

    // The caller's word, 0 at first; not the word of the event callback.
    UserWord NXSessionGetUserData() const { return userData_; }
    void NXSessionSetUserData(UserWord word) { userData_ = word; }

    // ---- Transactions by name ---------------------------------------------
    //
    // Names compare without regard to letter case.  The map is read and
    // changed under the session's transaction lock, since notifications look
    // transactions up on the SQL client's threads.

    // Enters `transaction`, replacing any transaction of the same name.
    void AddTransaction(NXTRNHDLImpl& transaction);
    // Removes `transaction`, and its name when that still stands for it.
    void RemoveTransaction(NXTRNHDLImpl& transaction);
    // Null when the session has no transaction of that name; the empty name
    // is that of the transaction whose batch is being saved, not that of an
    // unnamed transaction.
    NXTRNHDLImpl* GetTrnFromName(const KCString& name) const;
    // Names the transaction whose batch is being saved (null: none), whose
    // progress reports the server sends without a transaction's name; gives
    // the one named before.
    NXTRNHDLImpl* SetBatchTransaction(NXTRNHDLImpl* transaction);

    // The worker threads of the transactions at or under `top`, of every
    // transaction of the session when it is null, to be waited for before
    // those transactions go: their queued service calls are dropped, so
    // that each worker ends with the call it runs.  The transactions are
    // read under the transaction lock, which a transaction leaves only in
    // its destructor.
    std::vector<std::shared_ptr<NXTrnWorker>> TransactionWorkers(const NXTRNHDLImpl* top) const;
    // Waits for those workers.  Done before anything is deleted under the
    // handle table's lock, which a worker's callbacks may need meanwhile.
    void WaitForTransactionWorkers(const NXTRNHDLImpl* top) const;
    // Whether a commit of those transactions runs that a release cannot
    // wait for (NXTRNHDLImpl::CommitBlocksRelease).
    bool CommitBlocksRelease(const NXTRNHDLImpl* top) const;

    // Waits until every notification that the server sent the session so
    // far has been handled (NXSessionEvents.cpp).
    void FlushNotifQueue();
    // The same, with the cause when the connection cannot be asked.
    bool RenewNotifRegistration(SQLErrorPtr& error);
    // Makes the session the receiver of `connection`'s notifications too.
    bool ReceiveNotificationsOf(SQLSessionI& connection, SQLErrorPtr& error);

    // What it takes to renew the session's registration later, outside any
    // lock: its connection and its receiver, both counted.
    struct NotifRegistration {
        KCSmartPtr<SQLSessionI> connection;
        KCSmartPtr<SQLNotifCallBackI> receiver;
    };
    NotifRegistration Registration() const;

    // ---- The kill connection of a service (service/NXServiceKill.cpp) ------
    //
    // A second connection to the server that exists only while a service
    // call is being stopped; a server message that asks for reconnection
    // reconnects it too.

    // Null when none is open.
    KCSmartPtr<SQLSessionI> KillConnection() const;
    void SetKillConnection(const KCSmartPtr<SQLSessionI>& connection);
    // Lets go of the kill connection when it is still `connection`.
    void DropKillConnection(const SQLSessionI* connection);

    // ---- What the session entry points ask ---------------------------------
    //
    // A server error gives its code (a warning is success) and reaches the
    // session's event dispatch.

    // Only the first subscription of a name reaches the server; later ones
    // are counted.  With `withSubclasses`, bit 31 of the mask asks for the
    // table's subclasses too.
    LONG NXSubscribeToTableTriggers(const KCString& table, LONG mask, int withSubclasses);
    // Withdraws one subscription; the last one is cancelled on the server.
    LONG NXUnsubscribeToTableTriggers(const KCString& table);
    LONG NXSubscribeToOperTriggers(const KCString& operation, LONG argument);
    // The session's open transaction of that name, with one more use (the
    // root transaction excepted); any other name, the empty one included, is
    // opened on the server and gets a new transaction.  Null when the server
    // refuses.
    NXTRNHDL_HDLS* NXFindTransaction(const KCString& name);
    // The server's meta; null when it cannot be read.
    NXMETA_HDLS* NXGetSessionMeta();
    // Sends message `messageId` with `args` to `toUser` ("user" or
    // "user (host)"; empty for every user) on the session's posting thread;
    // returns at once and reports nothing.
    void NXPostMessageToUser(INT messageId, const RecordField* args, UINT count,
                             const KCString& toUser);
    // The users of the sessions on this session's database, in the server's
    // order, each followed by " (host[, scenario])" when `hostNames` is set.
    // `includeSelf` 0: sessions of this scenario but this one; 1 or below 0:
    // sessions of this scenario; 2 and above: every session of the database.
    NXOutArray<const NXChar*> NXGetConnectedUsers(NXMemPool& pool, int includeSelf, int hostNames);
    KCString NXGetSessionLanguage() const;
    // The first three characters of `language` become the language of the
    // connection's format context; false, the language unchanged, for an
    // empty one and when the connection refuses it.
    bool NXChangeSessionLanguage(const KCString& language);
    // The name of the connection's time zone; its offset from UTC in seconds
    // (positive west of Greenwich) through `offset` when it is given.
    KCString NXGetSessionTimeZone(INT* offset) const;

    // ---- Signal catalogue and instances (NXSessionSignals.cpp) -------------
    //
    // Signal names compare exactly.  The list of signals is read at the
    // first need and each signal's arguments at the first lookup of that
    // signal; a download is kept only when it was read whole, so one that
    // fails midway is asked again, never taken for complete.  A server error
    // reaches the session's event dispatch.

    // True when the list of signals is there, now or from an earlier call.
    bool DownloadSignals();
    // True when the signal's arguments are there; false also for a name that
    // the list does not hold, which asks the server nothing.
    bool DownloadSignalArgs(const KCString& name);
    // The signal of that name with its arguments; null when it is unknown or
    // its download failed.  The record lives as long as the session.
    NXSignal* FindSignal(const KCString& name);

    // The names of the public signals in name order.
    NXOutArray<const NXChar*> NXGetAvailableSignals(NXMemPool& pool);
    // One description per declared argument of the signal, in its order;
    // none for an unknown signal.
    NXOutArray<SvcArgInfo> NXGetSignalArgsInfo(NXMemPool& pool, const KCString& name);
    // New handles for the user's instances of public signals in the root
    // scenario; none when `restrictTo` is given and is not named "Root".
    // All or nothing: a failure midway deletes the handles made so far.
    NXOutArray<NXSIGNAL_HDLS*> NXGetInstanciatedSignals(NXMemPool& pool, NXTRNHDLImpl* restrictTo);
    // Creates an instance of the signal with `args`, checked every
    // `checkInterval` (none sent when negative), and resumes it.  Null when
    // `version` is given and is not named "Root", for more arguments than the
    // signal declares and on failure; an unknown signal (-2) and a failure of
    // the server's creation are kept as the last signal instantiation error.
    NXSIGNAL_HDLS* NXInstanciateSignal(const KCString& name, NXArray<SvcArgVal> args,
                                       LONG checkInterval, NXTRNHDLImpl* version);

    // ---- The catalogue of classes, fields and indexes ----------------------
    //
    // Read from the server on first need and then kept, unchanged, for the
    // session's life: all classes at once, and each class's own fields, local
    // indexes and global indexes apart (NXCatalogueDownload.cpp,
    // NXCatalogueIndexes.cpp).  A download is true when its part is there,
    // now or from before; it keeps nothing of an answer it could not read to
    // the end, so a later call asks again, and hands a server error to the
    // session's event dispatch.
    //
    // The lookups (NXCatalogueLookup.cpp) download what they need and give
    // borrowed pointers, valid for the session's life; null when nothing is
    // found or a download failed.  Class, field and index names compare
    // without regard to letter case, NN link names exactly.  Nothing here is
    // locked but the object-class cache: calls on one session are expected
    // not to overlap.

    bool DownloadClasses();
    bool DownloadFields(NXClass& cls);
    // Each runs for the class's parent first.
    bool DownloadGlobalIndexes(NXClass& cls);
    bool DownloadLocalIndexes(NXClass& cls);

    NXClass* FindClass(const KCString& name);
    NXClass* FindClass(LONG id);
    // Among the classes downloaded so far (it starts no download), with the
    // class's fields downloaded.
    NXClass* FindClassFromNNLinkName(const KCString& linkName);
    // The field of that name in `cls` or its nearest ancestor that has one;
    // `definer`, when given, receives the class that defines it.
    NXField* FindField(NXClass* cls, const KCString& name, NXClass** definer = nullptr);
    // A path's elements are field names, each followed to the class that the
    // field references, or class names in square brackets, which continue
    // in that class.  The class where the path leads; `start` for an empty
    // path.
    NXClass* FindTargetClass(NXClass* start, const std::vector<KCString>& path);
    // The field that the path's last element names.
    NXField* FindField(NXClass* start, const std::vector<KCString>& path);
    // In the class, then in each ancestor: its global indexes before its
    // local ones.
    NXIndex* FindIndex(NXClass* cls, const KCString& name);
    // The primary index of the class or, with `inAncestors`, of its nearest
    // ancestor that has one.
    NXIndex* FindPrimaryIndex(NXClass* cls, bool inAncestors);
    // Appends the long names of an index's fields to `out`: a reference
    // field stands for the fields of the primary index of the class it
    // references, named by their dotted path ("customer.code"), to any
    // depth; a reference that leads back to a list being written out stays
    // a name of its own.
    void BuildLongIndexFields(NXClass* cls, const NXIndex::FieldList& fields,
                              const KCString& prefix, std::vector<KCString>& out);
    // The class of the object `objectId`, from the server's object-class
    // cache or else from the server, asked in `transaction`.  Null with
    // `error` set when the server fails or names a class the catalogue does
    // not have (code -2).
    NXClass* FindObjectClass(const NXTRNHDLImpl& transaction, LONG objectId, SQLErrorPtr& error);
    // The name of the class of the object `objectId` as the server gives it
    // in `transaction`, asked whatever the cache holds; empty when the
    // answer has no row.  False, with the error in `error` and dispatched,
    // when the server fails.
    bool AskObjectClassName(const NXTRNHDLImpl& transaction, LONG objectId, KCString& className,
                            SQLErrorPtr& error);
    // Enters the pair in the server's object-class cache as its most
    // recently used entry.
    void AddObjectClass(LONG classId, LONG objectId);

    // ---- Conditions (NXSessionConditions.cpp) --------------------------------

    // `text` as SQL over the fields of `cls` (may be null), its constants
    // appended to `constants` as parameters when it is given.  A text that
    // is no condition comes back as an identifier (NXCExpr.h), never as it
    // stands: the server refuses it as a name it does not have.
    KCString TranslateInSQL(const KCString& text, NXClass* cls, NXCExpr::ConstValues* constants);
    KCSmartPtr<NXCExpr> ParseCondition(const KCString& text) override;
    KCString ConditionSql(const NXCExpr& condition, const KCString& className) override;

    // The caches of prepared statements that the statement builders and
    // cursors share.
    NXStatementMru& StatementCache() { return statementCache_; }
    NXCursorMru& CursorCache() { return cursorCache_; }

    // ---- Result cursors of SQL statements by name ---------------------------
    //
    // The result cursor of an SQL statement handle goes by a made-up class
    // name ("SQLTable_<n>"), under which the catalogue's field lists give
    // the result's columns.  Names compare without regard to letter case.

    void AddNamedCursor(const KCString& name, NXCURHDLImpl& cursor);
    void RemoveNamedCursor(const KCString& name);
    // Null when no result cursor goes by that name.
    NXCURHDLImpl* FindNamedCursor(const KCString& name) const;

    // ---- Statements (statement/NXSessionStatements.cpp) -------------------
    //
    // The prepared statements that write a class's objects and links, kept
    // in the statement cache while they are among its most recently used;
    // every text names its transaction {:TrnName}, bound as TrnName before
    // each execution.  Each clears `error` first.  A server error (a warning
    // is success) reaches the session's event dispatch and gives null, the
    // cause staying in `error`.

    // "SELECT (INSERT INTO {:TrnName}.<class>)": one row, the new record id.
    KCSmartPtr<SQLStatementI> PrepareInsertObjStmtISP(NXClass& cls, SQLErrorPtr& error);
    // One statement for any subset of the fields of the class and its
    // ancestors: per field f the clause "[f] (:Set_f) = :Val_f", the flag
    // Set_f choosing the fields that change; ObjID names the object.  Null
    // with no error when a field download fails (it reports its own).
    KCSmartPtr<SQLStatementI> PrepareUpdateObjStmtISP(NXClass& cls, SQLErrorPtr& error);
    // "DELETE FROM {:TrnName}.<class> WHERE id = :ObjID".
    KCSmartPtr<SQLStatementI> PrepareDeleteObjStmtISP(NXClass& cls, SQLErrorPtr& error);
    // A link class has exactly two fields of its own that refer to a class;
    // each is bound under the name <referenced class>_<referenced field>.
    // Another number of them gives error -2, which reaches no event
    // dispatch.  Null with no error when the class's fields cannot be read.
    KCSmartPtr<SQLStatementI> PrepareCreateLinkStmtISP(NXClass& linkClass, SQLErrorPtr& error);
    KCSmartPtr<SQLStatementI> PrepareDeleteLinkStmtISP(NXClass& linkClass, SQLErrorPtr& error);

    // Binds each constant of a translated condition to the statement's
    // parameter of its name.
    void SetConstValuesInRequest(SQLStatementI& statement, const NXCExpr::ConstValues& constants,
                                 SQLErrorPtr& error);

    // The prepared SELECT of a cursor (NXCursorSelect) with its constants
    // bound, from the cursor-statement cache when a statement of the same
    // text waits there: a statement serves one cursor at a time, and the
    // cursor gives it back to the cache (CursorCache().Add) when it is done.
    // `parentId` 0 makes a cursor over the class `tableName`, ordered by the
    // index `indexName` when one is named; otherwise the cursor follows the
    // link path `indexName` from the object `parentId` (whose class is
    // asked in `transaction`), and an empty `tableName` receives the name of
    // the class the path leads to.  On failure the entry has no statement.
    NXMruCursor PrepareCursorStmtISP(LONG parentId, const NXTRNHDLImpl& transaction,
                                     KCString& tableName, const KCString& indexName,
                                     const std::vector<KCString>& fields, const NXSortOrder* sort,
                                     bool withClassColumn, bool withOrder, SQLErrorPtr& error);

    // The batch-insert statement: the spare one when the session holds it,
    // else a new one.  A failure is left in `error` for the caller.
    KCSmartPtr<SQLStatementI> PrepareBatchInsertStmtISP(SQLErrorPtr& error);
    // Keeps `statement` as the spare, releasing any spare held before.
    void SetSpareBatchInsertStmt(const KCSmartPtr<SQLStatementI>& statement);

    // ---- Catalogue queries (NXCatalogueQueries.cpp) --------------------------
    //
    // An unknown class, field, index or list gives the empty answer; a server
    // error also reaches the session's event dispatch.  Arrays go into
    // `pool`, but for those that the session keeps for its life.

    // Asked once and kept; an empty answer is asked again at the next call.
    NXOutArray<const NXChar*> NXGetHierTableNames();
    NXOutArray<const NXChar*> NXGetTableNames(NXMemPool& pool);
    // The topmost ancestor's first, the class's own last.
    NXOutArray<const NXChar*> NXGetGlobalIndexes(NXMemPool& pool, const KCString& className);
    // The fields and links of the class, and with `withAncestors` of every
    // ancestor first; built once per class and form, then kept.
    NXOutArray<const FieldInfo> NXGetFields(const KCString& className, int withAncestors);
    // The class's own fields and links, built anew at every call.
    NXOutArray<const FieldInfo> NXGetFieldsChrono(NXMemPool& pool, const KCString& className);
    NXOutArray<const int> NXGetValueList(NXMemPool& pool, int typeId);
    // Empty when the list or the value is unknown.
    KCString NXGetValueListText(int typeId, int value);
    // The direct subclasses.
    NXOutArray<const NXChar*> NXGetDescendents(NXMemPool& pool, const KCString& className);
    // An empty index name stands for the primary index.
    NXOutArray<const NXChar*> NXGetIndexFields(NXMemPool& pool, const KCString& className,
                                               const KCString& indexName, int longFormat);
    int NXIsIndexUnique(const KCString& className, const KCString& indexName);
    // 1 when `ancestorName` names the class or one of its ancestors.
    int NXIsDescendentOf(const KCString& className, const KCString& ancestorName);
    // Null when the class or field is unknown or the field has no default.
    const RecordField* NXGetFieldDefaultValue(NXMemPool& pool, const KCString& className,
                                              const KCString& fieldName);
    // The field type of the value of `expression`, a condition text over
    // the fields of the class: the type of the one column of the SELECT
    // that the server prepares for it (it runs nothing).  0 for an unknown
    // class and for an expression that the server refuses; a refusal
    // reaches the event dispatch but not the error history.
    NXFieldType NXGetVirtualFieldType(const KCString& className, const KCString& expression);
    // -1 on failure, and for the server's own classes ("_DB...") without
    // asking.
    LONG NXGetRecordCount(const KCString& className);
    // -2 for a service the server does not list; the accesses are left
    // alone then.
    int NXGetServiceAccess(const KCString& serviceName, NXServiceAccess& rootAccess,
                           NXServiceAccess& versionAccess);

    // ---- Notifications ------------------------------------------------------

    // A notification of the session's connection.  What the callback throws
    // passes to the SQL client, after the event's memory is freed and every
    // lock is left.
    void OnCall(NotifID id, const KCPointerVector<SQLValueI*>& values);

  protected:
    // Begins the session's end while its handle still answers: from here
    // on it is ending; the messages it posted are sent, its transactions'
    // workers end, and so does a callback that runs for it, which may call
    // the API with its handle meanwhile.
    void FinishPendingWork() override;

  private:
    using ClassesByName =
        std::map<KCString, KCSmartPtr<NXClass>, KCStringCompare<KCString::kNoCase>>;
    using ClassesById = std::map<LONG, KCSmartPtr<NXClass>>;
    using ClassesByLinkName =
        std::map<KCString, KCSmartPtr<NXClass>, KCStringCompare<KCString::kExact>>;
    using TransactionMap = std::map<KCString, NXTRNHDLImpl*, KCStringCompare<KCString::kNoCase>>;
    using SubscriptionMap = std::map<KCString, int, KCStringCompare<KCString::kNoCase>>;
    using SignalMap = std::map<KCString, KCSmartPtr<NXSignal>, KCStringCompare<KCString::kExact>>;

    // The steps of Open, which may fail without an error.
    bool OpenSteps(SQLErrorPtr& error);
    // Opens the transaction `name` on the server with the prepared OPEN.
    bool OpenTransactionOnServer(const KCString& name, SQLErrorPtr& error);
    LONG Subscribe(SubscriptionMap& counts, SQLSessionI::NotifType type, const KCString& name,
                   int flags);
    // The code that a failed call of an entry point answers; the failure
    // goes to event dispatch first.
    LONG Failure(const SQLErrorPtr& error);

    // Notifications (NXSessionEvents.cpp).
    void OnTransactionNotification(NotifID id, const KCPointerVector<SQLValueI*>& values);
    void OnServerMessage(const KCPointerVector<SQLValueI*>& values);
    void OnOrdinaryNotification(NotifID id, const KCPointerVector<SQLValueI*>& values);
    // Asks the connection of every session of `server` to reconnect, then
    // `killConnection` when there is one.
    static void ReconnectServer(NXSERVERImpl& server,
                                const KCSmartPtr<SQLSessionI>& killConnection);

    // Reads the arguments of `signal` (NXSessionSignals.cpp).
    bool ReadSignalArgs(NXSignal& signal);

    // The catalogue's downloads of one class's indexes, apart from the
    // parents' (NXCatalogueIndexes.cpp).
    bool ReadGlobalIndexes(NXClass& cls);
    bool ReadLocalIndexes(NXClass& cls);
    // The field descriptions of the class, and of its ancestors first when
    // `withAncestors` is set, in `pool`; null with count 0 when a download
    // fails.
    NXOutArray<const FieldInfo> BuildFieldInfos(NXMemPool& pool, NXClass& cls, bool withAncestors);

    NXSERVERImpl& server_;
    const KCSmartPtr<SQLSessionI> connection_;
    const bool usesServerConnection_;
    LONG sessionId_ = 0;
    const KCString userName_;
    const KCString databaseName_;
    const KCString scenarioName_;
    NXTRNHDLImpl* rootTransaction_ = nullptr;
    std::atomic<bool> ending_{false};
    UserWord userData_ = 0;

    KCCriticalSection statementLock_;
    std::array<KCSmartPtr<SQLStatementI>, kPreparedStatementCount> statements_;

    mutable KCCriticalSection transactionLock_;
    TransactionMap transactions_;
    // Every transaction of the session, also those whose name another one
    // took over.
    std::set<NXTRNHDLImpl*> allTransactions_;
    // The transaction whose batch is being saved, or null.
    NXTRNHDLImpl* batchTransaction_ = nullptr;

    // A name with count 0 was tried and refused.
    KCCriticalSection subscriptionLock_;
    SubscriptionMap tableSubscriptions_;
    SubscriptionMap operationSubscriptions_;

    // The receiver of the connection's notifications, which hands them to
    // OnCall while the session lives.  The SQL client counts references to
    // its receiver and holds one through each delivery, also through one
    // whose callback releases the session; so the session, whose life
    // follows its handle, cannot be that receiver itself.
    class NotifReceiver : public SQLCounted<SQLNotifCallBackI> {
      public:
        explicit NotifReceiver(NXSESSIONImpl& session) : session_(&session) {}
        void OnCall(NotifID id, const KCPointerVector<SQLValueI*>& values) override;
        // From here on nothing reaches the session; waits for a delivery to
        // it on another thread to end.
        void Detach();
        // Waits for a delivery to the session on another thread to end.
        void AwaitDelivery();

      private:
        KCCriticalSection lock_;
        NXSESSIONImpl* session_;
    };
    const KCSmartPtr<NotifReceiver> notifReceiver_;

    NXMessagePoster poster_;

    mutable KCCriticalSection killLock_;
    KCSmartPtr<SQLSessionI> killConnection_;

    // The catalogue of signals, read and changed on the calling thread only.
    SignalMap signalsByName_;
    KCSmartPtr<SQLStatementI> signalArgsStatement_;

    // The catalogue.  The classes outlive the statement cache declared
    // below them, whose entries point at their statement slots.
    ClassesByName classesByName_;
    ClassesById classesById_;
    ClassesByLinkName classesByNNLinkName_;
    KCSmartPtr<SQLStatementI> fieldListStatement_;
    KCSmartPtr<SQLStatementI> globalIndexStatement_;
    KCSmartPtr<SQLStatementI> localIndexStatement_;
    // The class names in hierarchy order, kept in their own pool.
    NXMemPool hierarchyPool_;
    NXOutArray<const NXChar*> hierarchyNames_;
    // The field lists that NXGetFields keeps.
    NXMemPool fieldListPool_;
    // Service name -> bit 0 root access, bit 1 version access granted.
    std::map<KCString, int, KCStringCompare<KCString::kNoCase>> serviceAccess_;

    // The session's calls do not overlap, so neither do its parses.
    NXCParser parser_;

    NXStatementMru statementCache_{kNXStatementMruSize};
    NXCursorMru cursorCache_{kNXCursorMruSize};
    std::map<KCString, NXCURHDLImpl*, KCStringCompare<KCString::kNoCase>> namedCursors_;
    KCSmartPtr<SQLStatementI> spareBatchInsert_;
};

#endif  // SQLMIDDLEWARE_NXSESSIONIMPL_H_
