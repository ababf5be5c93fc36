// What the client API's tests over both roads share: one object store of the
// sample order book, served once by the stand-in's SQL service and once by
// the store's DCOM face registered in this process; a server, a session of
// "Admin" and its root on the road of the test's parameter; and reads of the
// store through a session of its own, never through the road that wrote.
#ifndef NXAPI_TESTS_BOTHROADS_H_
#define NXAPI_TESTS_BOTHROADS_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DcomFace.h"
#include "InProcessServer.h"
#include "NXApi.h"
#include "ObjectStore.h"
#include "Schema.h"
#include "StandinServer.h"

namespace roadtest {

enum class Road { Sql, Com };

std::string RoadName(const ::testing::TestParamInfo<Road>& road);

// A handle as the cases compare it: "handle" or "null".
std::string Made(const void* handle);

class BothRoadsTest : public ::testing::TestWithParam<Road> {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The schema of the store: the sample order book unless a test serves
    // another, which has the same login.
    virtual std::shared_ptr<const standin::store::Schema> StoreSchema(std::string* error) const;

    // A server of the road's stand-in.
    NXSERVER_HDLS* Connect();
    // A session of "Admin" on `server`; the COM road takes the password in
    // its logon form.
    NXSESSION_HDLS* Open(NXSERVER_HDLS* server);
    // A transaction of its own for a case.
    NXTRNHDL_HDLS* Begin();

    // A server and a session of their own, and a transaction of that
    // session named `name`; null from the first that could not be made on.
    struct Own {
        NXSERVER_HDLS* server = nullptr;
        NXSESSION_HDLS* session = nullptr;
        NXTRNHDL_HDLS* transaction = nullptr;
    };
    Own ConnectOwn(const char16_t* name);

    // What the store holds, read by a session of its own that neither road
    // logged in.
    std::vector<std::string> Stored(const std::u16string& query);

    std::shared_ptr<standin::store::ObjectStore> store_;
    std::unique_ptr<standin::StandinServer> sqlServer_;
    std::unique_ptr<standin::dcom::DcomFace> face_;
    std::unique_ptr<standin::dcom::InProcessServer> inProcess_;
    NXSERVER_HDLS* server_ = nullptr;
    NXSESSION_HDLS* session_ = nullptr;
    NXTRNHDL_HDLS* root_ = nullptr;
    int begun_ = 0;
};

// How a commit runs: synchronously or not, with a progress callback or not.
struct CommitMode {
    const char* what;
    bool async;
    bool callback;
};

// Every way a commit can run.
inline constexpr CommitMode kCommitModes[] = {
    {"a synchronous commit", false, false},
    {"a synchronous commit with a callback", false, true},
    {"an asynchronous commit", true, false},
    {"an asynchronous commit with a callback", true, true},
};

// One call of a table of cases and what it answers, as a text.
struct Case {
    const char* what;
    std::function<std::string()> call;
    std::string answer;
};

void RunCases(const std::vector<Case>& cases);

// Runs `call` on this thread, as its caller would; a call that does not end
// within `guard` fails the test and ends the process, whose threads cannot
// be taken back from a wait without end.
void EndsInTime(const char* what, std::chrono::seconds guard, const std::function<void()>& call);

// Wide strings turned off for a scope.
class NarrowStrings {
  public:
    NarrowStrings() { NXUseWideStrings(0); }
    ~NarrowStrings() { NXUseWideStrings(1); }
    NarrowStrings(const NarrowStrings&) = delete;
    NarrowStrings& operator=(const NarrowStrings&) = delete;
};

// `bytes` as the API takes a narrow string, for as long as `bytes` lives.
inline const NXChar* Narrow(const char* bytes) {
    return reinterpret_cast<const NXChar*>(bytes);
}
inline const NXChar* Narrow(const std::string& bytes) {
    return Narrow(bytes.c_str());
}
const NXChar* Narrow(std::string&&) = delete;

}  // namespace roadtest

#endif  // NXAPI_TESTS_BOTHROADS_H_
