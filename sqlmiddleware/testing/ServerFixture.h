// What the server tests share: a stand-in server on loopback ports, a server
// handle connected to it through the client API, statements registered with
// the stand-in, and the statement texts it received.
#ifndef SQLMIDDLEWARE_TESTS_SERVERFIXTURE_H_
#define SQLMIDDLEWARE_TESTS_SERVERFIXTURE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "NXApi.h"
#include "StandinServer.h"
#include "server/NXSERVERImpl.h"
#include "testing/FakeConnection.h"

namespace sqlmwtest {

// A narrow API string.
inline const NXChar* Api(const char* text) {
    return reinterpret_cast<const NXChar*>(text);
}

// A statement that answers `rows` under `columns`.
standin::Statement Answering(std::vector<standin::Column> columns,
                             std::vector<standin::Row> rows = {});
// A statement that answers with an error.
standin::Statement Failing(LONG code, int severity = 0);

// Kinds of the columns the server answers with.
inline constexpr auto kString = SQLValueI::KCSTRING;
inline constexpr auto kLong = SQLValueI::LONG;
inline constexpr auto kBool = SQLValueI::BOOL;

// One row of the server's type list ("CALL ListTypes()"): a type, or one
// value of an enumeration type.
standin::Row TypeRow(LONG number, const char16_t* name, SQLValueI::Kind kind, bool isEnum = false,
                     bool isMoney = false, LONG value = 0, const char16_t* text = u"");
// The type list's answer.
standin::Statement TypeList(std::vector<standin::Row> rows);

class ServerTest : public ::testing::Test {
  protected:
    explicit ServerTest(standin::StandinOptions options = {}) : standin_(std::move(options)) {}

    void SetUp() override;
    void TearDown() override;

    // The keep-alive tick of the test's connections: how soon they deliver
    // a notification that arrives unasked.
    virtual DWORD KeepAliveTickMs() const { return 100; }

    // Another server handle on the same stand-in; `options` are added to
    // the SQL client's option string.
    NXSERVER_HDLS* Connect(const std::string& options = "");

    standin::ScriptedEngine& Engine() { return standin_.Engine(); }
    standin::StandinServer& Standin() { return standin_; }
    NXSERVERImpl& Server() const { return *NXAbstractImpl::Find<NXSERVERImpl>(server_); }
    // The server handle as its meta handle.
    NXMETA_HDLS* Meta() const { return reinterpret_cast<NXMETA_HDLS*>(server_); }

    // The statement texts received since the test's connect, as UTF-8.
    std::vector<std::string> Texts();

    // Releases `condition` on the stand-in's thread before it answers the
    // next request of `code`: what another thread of the client does while
    // a call waits for that answer.  The flag turns true once it has.
    const std::atomic<bool>& ReleaseWhileAnswering(NXCONDITION_HDLS* condition, int code);

    NXSERVER_HDLS* server_ = nullptr;

  private:
    standin::StandinServer standin_;
    std::atomic<bool> releasedWhileAnswering_{false};
    std::vector<NXSERVER_HDLS*> connected_;
};

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_SERVERFIXTURE_H_
