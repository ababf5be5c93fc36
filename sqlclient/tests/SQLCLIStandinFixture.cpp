#include "SQLCLIStandinFixture.h"

#include <iostream>
#include <stdexcept>

#include "SQLCLIConnMessages.h"
#include "WinServices.h"

void SQLCLIStandinTest::SetUp() {
    SQLCLISession::SetConnectPacingForTesting({.retryPauseMs = 1, .daemonLimitMs = 1000});
}

void SQLCLIStandinTest::TearDown() {
    SQLCLISession::SetConnectPacingForTesting({});
}

void SQLCLIStandinTest::StartServer(standin::StandinOptions options) {
    ASSERT_TRUE(TryStartServer(std::move(options)));
}

bool SQLCLIStandinTest::TryStartServer(standin::StandinOptions options) {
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
    static const HMODULE module = [] {
        HMODULE self = win::ModuleOf(reinterpret_cast<const void*>(&SQLCLIStandinTest::Messages));
        win::RegisterStringTable(self, kSQLCLIConnMessages);
        return self;
    }();
    return KCSmartPtr<KCMessageSource>(new RCStringTableMsgSource(module));
}

void SQLCLIRecordingCallback::OnCall(NotifID id, const KCPointerVector<SQLValueI*>& values) {
    Received entry{id, {}};
    for (const SQLValueI* value : values) {
        entry.values.push_back(value->AsString(nullptr));
    }
    received.push_back(std::move(entry));
    if (throwAfterRecording) {
        throw std::runtime_error("receiver failed");
    }
}
