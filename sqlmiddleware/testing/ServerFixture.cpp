#include "testing/ServerFixture.h"

#include "SQLCLISession.h"

namespace sqlmwtest {

standin::Statement Answering(std::vector<standin::Column> columns, std::vector<standin::Row> rows) {
    standin::Statement statement;
    statement.columns = std::move(columns);
    statement.reply.rows = std::move(rows);
    return statement;
}

standin::Statement Failing(LONG code, int severity) {
    standin::Statement statement;
    // The text carries the code, so Failing(9003) answers with error 9003, severity 0 and "refused
    // 9003".
    statement.reply.error = {code, severity, KCString(u"refused ") + KCString::FromInt(code), {}};
    return statement;
}

standin::Row TypeRow(LONG number, const char16_t* name, SQLValueI::Kind kind, bool isEnum,
                     bool isMoney, LONG value, const char16_t* text) {
    // The cells follow the column order in TypeList, and the two must change together. The fixed
    // false values fall under isID and isFK.
    return {LongValue(number), TextValue(name),   LongValue(kind),
            BoolValue(false),  BoolValue(isEnum), BoolValue(isMoney),
            BoolValue(false),  LongValue(value),  TextValue(text)};
}

standin::Statement TypeList(std::vector<standin::Row> rows) {
    return Answering({{u"uniqueNo", SQLValueI::LONG},
                      {u"typeName", SQLValueI::KCSTRING},
                      {u"type", SQLValueI::LONG},
                      {u"isID", SQLValueI::BOOL},
                      {u"isEnum", SQLValueI::BOOL},
                      {u"isMoney", SQLValueI::BOOL},
                      {u"isFK", SQLValueI::BOOL},
                      {u"enum_Value", SQLValueI::LONG},
                      {u"enum_Text", SQLValueI::KCSTRING}},
                     std::move(rows));
}

void ServerTest::SetUp() {
    // Set before Connect, so that the first connection already runs at this pace. KeepAliveTickMs
    // is virtual and is asked here, not in the constructor, so a derived fixture's value counts.
    SQLCLISession::SetConnectPacingForTesting(
        {.retryPauseMs = 1, .daemonLimitMs = 1000, .tickMs = KeepAliveTickMs()});
    ASSERT_TRUE(standin_.Start());
    server_ = Connect();
    ASSERT_NE(server_, nullptr) << NXGetLastConnectError();
    // Drops what connecting logged, so that Texts starts empty for the test.
    standin_.Log().Clear();
}

void ServerTest::TearDown() {
    for (NXSERVER_HDLS* server : connected_) {
        NXDisconnectServer(server);
    }
    // The pacing is static and would otherwise carry over into the next test.
    SQLCLISession::SetConnectPacingForTesting({});
}

NXSERVER_HDLS* ServerTest::Connect(const std::string& options) {
    // Every request gives up after a while instead of hanging a broken test;
    // the while is long enough for the largest request of a test, a batch
    // of ten thousand objects, on a loaded machine under the sanitizers.
    const std::string host =
        "127.0.0.1;Port=" + std::to_string(standin_.DaemonPort()) + ";Timeout=30000" + options;
    NXSERVER_HDLS* server = NXConnectServer(Api(host.c_str()), Api("Vantrel"));
    if (server != nullptr) {
        connected_.push_back(server);
    }
    return server;
}

std::vector<std::string> ServerTest::Texts() {
    std::vector<std::string> texts;
    for (const KCString& text : standin_.Log().StatementTexts()) {
        texts.push_back(text.AsUTF8());
    }
    return texts;
}

const std::atomic<bool>& ServerTest::ReleaseWhileAnswering(NXCONDITION_HDLS* condition, int code) {
    // Cleared before the hook is armed, so an earlier use cannot leave it true. The caller gets a
    // reference to the member itself and sees it change later; a second call reuses the same flag.
    releasedWhileAnswering_ = false;
    standin_.Faults().RunBeforeReplyAt(
        1,
        [this, condition] {
            NXReleaseCondition(condition);
            // Set only after the release has returned, so reading true means that the release is
            // over.
            releasedWhileAnswering_ = true;
        },
        code);
    return releasedWhileAnswering_;
}

}  // namespace sqlmwtest
