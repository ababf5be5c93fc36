// What the session tests share: a stand-in server on loopback ports, the
// connection messages as the session's message source, short pauses between
// connection attempts, and sessions opened against that server.
#ifndef SQLCLIENT_TESTS_SQLCLISTANDINFIXTURE_H_
#define SQLCLIENT_TESTS_SQLCLISTANDINFIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "KCFormatContext.h"
#include "KCMessageSource.h"
#include "SQLCLISession.h"
#include "SQLClient.h"
#include "StandinServer.h"

class SQLCLIStandinTest : public ::testing::Test {
  protected:
    // Every session of a test gives up after this long instead of hanging.
    static constexpr LONG kPatienceMs = 5000;

    void SetUp() override;
    void TearDown() override;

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

    // The messages of one code that the server received so far.
    std::size_t Count(int code) const { return server_->Log().Requests(code).size(); }
    std::size_t CountAll() const { return server_->Log().Requests().size(); }

    static SQLCLISession& Cli(const KCSmartPtr<SQLSessionI>& session) {
        return dynamic_cast<SQLCLISession&>(*session);
    }
    // The message source over the connection messages of the string table.
    static KCSmartPtr<KCMessageSource> Messages();

    KCFormatContext clientContext_;

  private:
    std::unique_ptr<standin::StandinServer> server_;
};

// A notification callback that keeps what it is given.
class SQLCLIRecordingCallback : public SQLCounted<SQLNotifCallBackI> {
  public:
    struct Received {
        NotifID id;
        std::vector<KCString> values;
    };

    void OnCall(NotifID id, const KCPointerVector<SQLValueI*>& values) override;

    std::vector<Received> received;
    // Throws after recording, as a careless receiver may.
    bool throwAfterRecording = false;
};

#endif  // SQLCLIENT_TESTS_SQLCLISTANDINFIXTURE_H_
