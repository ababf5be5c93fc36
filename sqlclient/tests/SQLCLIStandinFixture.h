// What the session tests share: a stand-in server on loopback ports, the
// connection messages as the session's message source, short pauses between
// connection attempts, and sessions opened against that server.
#ifndef SQLCLIENT_TESTS_SQLCLISTANDINFIXTURE_H_
#define SQLCLIENT_TESTS_SQLCLISTANDINFIXTURE_H_

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "KCFormatContext.h"
#include "KCMessageSource.h"
#include "SQLCLISession.h"
#include "SQLClient.h"
#include "StandinServer.h"

class SQLCLIStandinTest : public ::testing::Test {
  public:
    // How long a test waits for something that must come: only a hang
    // takes longer, however loaded the machine.
    static constexpr DWORD kHangMs = 30000;

  protected:
    // Every session of a test gives up after this long instead of hanging.
    static constexpr LONG kPatienceMs = 5000;

    void SetUp() override;
    void TearDown() override;

    // Short pauses between connection attempts, inquiries and waits for the
    // ping right; the keep-alive keeps its real tick, so that sessions of a
    // test never ping unless the test asks for it.  Set for every test.
    static SQLCLISession::ConnectPacing TestPacing();

    // Starts the server; a test that needs other options calls it itself
    // before its first Connect.
    void StartServer(standin::StandinOptions options = {});
    // The same for a test that has another way when the server cannot start
    // (its port is taken).
    bool TryStartServer(standin::StandinOptions options);
    standin::StandinServer& Server() { return *server_; }
    // The default options but for the protocol version.
    static standin::StandinOptions AtVersion(int version) {
        standin::StandinOptions options;
        options.protocolVersion = version;
        return options;
    }

    // "Port=<the daemon's port>;<extra>;Timeout=<patience>": the first of
    // equal keys counts, so `extra` may set a shorter time limit.
    KCString OptionsWith(const KCString& extra = KCString()) const;
    // A session on the server, logged on as "Ann" to "Main"; null with the
    // cause in `err` on failure.  `options` go in as OptionsWith says.
    KCSmartPtr<SQLSessionI> Connect(const KCString& options, SQLErrorPtr& err,
                                    const KCString& password = u"secret");
    // The same, for tests that expect success.
    KCSmartPtr<SQLSessionI> Connect(const KCString& options = KCString());

    // Stops the server and starts another with `options` on the same ports,
    // as a server restarted on its machine.
    void RestartServer(standin::StandinOptions options);

    // A statement that the server answers with 4 rows affected, once
    // registered.
    static constexpr char16_t kUpdate[] = u"UPDATE T SET A = 1";
    void RegisterUpdate();
    // Makes the session's next request, an execution of kUpdate, fail on a
    // dropped connection.
    void LoseConnection(SQLSessionI& session);

    // The messages of one code that the server received so far.
    std::size_t Count(int code) const { return server_->Log().Requests(code).size(); }
    std::size_t CountAll() const { return server_->Log().Requests().size(); }

    static SQLCLISession& Cli(SQLSessionI& session) {
        return dynamic_cast<SQLCLISession&>(session);
    }
    static SQLCLISession& Cli(const KCSmartPtr<SQLSessionI>& session) { return Cli(*session); }
    // The message source over the connection messages of the string table.
    static KCSmartPtr<KCMessageSource> Messages();

    KCFormatContext clientContext_;

  private:
    std::unique_ptr<standin::StandinServer> server_;
};

// A notification callback that keeps what it is given, from whichever
// thread delivers it.
class SQLCLIRecordingCallback : public SQLCounted<SQLNotifCallBackI> {
  public:
    struct Notification {
        NotifID id;
        std::vector<KCString> values;
        // The delivering thread (KCThread::CurrentId).
        DWORD threadId;
    };

    void OnCall(NotifID id, const KCPointerVector<SQLValueI*>& values) override;

    std::vector<Notification> Received() const;
    // Waits until `count` notifications have come, at most `limitMs`; gives
    // whether they came.
    bool WaitFor(std::size_t count, DWORD limitMs = SQLCLIStandinTest::kHangMs) const;

    // Set before the callback is registered.  Runs after recording, on the
    // delivering thread.
    std::function<void(NotifID)> action;
    // Throws after recording (and the action), as a careless receiver may.
    bool throwAfterRecording = false;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Notification> received_;
};

#endif  // SQLCLIENT_TESTS_SQLCLISTANDINFIXTURE_H_
