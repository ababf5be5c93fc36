#include "SQLCLIStandinFixture.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "KCThread.h"
#include "SQLCLIConnMessages.h"
#include "WinServices.h"

SQLCLISession::ConnectPacing SQLCLIStandinTest::TestPacing() {
    SQLCLISession::ConnectPacing pacing;
    pacing.retryPauseMs = 1;
    pacing.daemonLimitMs = 1000;
    pacing.heldPauseMs = 1;
    pacing.pingRightPauseMs = 1;
    return pacing;
}

void SQLCLIStandinTest::SetUp() {
    SQLCLISession::SetConnectPacingForTesting(TestPacing());
}

void SQLCLIStandinTest::TearDown() {
    SQLCLISession::SetConnectPacingForTesting({});
}

void SQLCLIStandinTest::StartServer(standin::StandinOptions options) {
    ASSERT_TRUE(TryStartServer(std::move(options)));
}

bool SQLCLIStandinTest::TryStartServer(standin::StandinOptions options) {
    // Connect logs on as Ann with this password by default, so a test that passes its own users
    // must include her or expect the logon to fail.
    if (options.users.empty()) {
        options.users.push_back({u"Ann", u"secret"});
    }
    server_ = std::make_unique<standin::StandinServer>(std::move(options));
    std::string error;
    const bool started = server_->Start(&error);
    if (!started) {
        std::cerr << "stand-in: " << error << "\n";
    }
    return started;
}

void SQLCLIStandinTest::RestartServer(standin::StandinOptions options) {
    // The ports have to be read before StartServer replaces server_, which destroys the old server
    // object.
    options.daemonPort = server_->DaemonPort();
    options.launcherPort = server_->LauncherPort();
    server_->Stop();
    StartServer(std::move(options));
}

void SQLCLIStandinTest::RegisterUpdate() {
    standin::Statement update;
    update.reply.rowsAffected = 4;
    server_->Engine().Register(kUpdate, update);
}

void SQLCLIStandinTest::LoseConnection(SQLSessionI& session) {
    server_->Faults().DropConnectionAt(1, MsgExecute);
    SQLErrorPtr err;
    session.Execute(kUpdate, nullptr, err);
    ASSERT_FALSE(Cli(session).IsConnected());
}

// With extra "ReconnectTimeout=30" the result is "Port=<port>;ReconnectTimeout=30;Timeout=5000";
// an empty extra adds no separator.
KCString SQLCLIStandinTest::OptionsWith(const KCString& extra) const {
    KCString options = KCString(u"Port=") + KCString::FromUInt(server_->DaemonPort());
    if (!extra.empty()) {
        options += u';';
        options += extra;
    }
    return options + u";Timeout=" + KCString::FromInt(kPatienceMs);
}

KCSmartPtr<SQLSessionI> SQLCLIStandinTest::Connect(const KCString& options, SQLErrorPtr& err,
                                                   const KCString& password) {
    if (!server_) {
        StartServer();
    }
    return SQLSessionI::Create(u"127.0.0.1", server_->Options().serverName, u"Main", u"Ann",
                               password, OptionsWith(options), Messages(), clientContext_, err);
}

KCSmartPtr<SQLSessionI> SQLCLIStandinTest::Connect(const KCString& options) {
    SQLErrorPtr err;
    KCSmartPtr<SQLSessionI> session = Connect(options, err);
    EXPECT_TRUE(session) << (err ? err->AsString().AsUTF8() : std::string("no error"));
    return session;
}

KCSmartPtr<KCMessageSource> SQLCLIStandinTest::Messages() {
    // The static initialiser registers the string table once, however often Messages is called.
    static const HMODULE module = [] {
        HMODULE self = win::ModuleOf(reinterpret_cast<const void*>(&SQLCLIStandinTest::Messages));
        win::RegisterStringTable(self, kSQLCLIConnMessages);
        return self;
    }();
    return KCSmartPtr<KCMessageSource>(new RCStringTableMsgSource(module));
}

void SQLCLIRecordingCallback::OnCall(NotifID id, const KCPointerVector<SQLValueI*>& values) {
    Notification entry{id, {}, KCThread::CurrentId()};
    for (const SQLValueI* value : values) {
        entry.values.push_back(value->AsString(nullptr));
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        received_.push_back(std::move(entry));
    }
    changed_.notify_all();
    // Runs with the mutex released, so an action may call Received without deadlock.
    if (action) {
        action(id);
    }
    if (throwAfterRecording) {
        throw std::runtime_error("receiver failed");
    }
}

std::vector<SQLCLIRecordingCallback::Notification> SQLCLIRecordingCallback::Received() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
}

bool SQLCLIRecordingCallback::WaitFor(std::size_t count, DWORD limitMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is checked before the first wait, so notifications that came earlier satisfy it at
    // once.
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                             [&] { return received_.size() >= count; });
}
