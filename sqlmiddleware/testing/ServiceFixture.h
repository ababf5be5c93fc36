// What the service tests share: a session on the stand-in whose server lists
// a few services, run by the stand-in's service runs as each test scripts
// them, and readers of the calls that reached the server.
//
// The services, in the catalogue's order of their arguments:
//   Reprice  non-blocking, returns a double: percent (int, mandatory),
//            classes (string array), note (string)
//   Archive  blocking, returns nothing: before (date), ids (int array)
//   Count    blocking, returns an int; no arguments
//   Purge    private, non-blocking, returns nothing; no arguments
// Root access is granted to all but Purge, version access to Archive only.
#ifndef SQLMIDDLEWARE_TESTS_SERVICEFIXTURE_H_
#define SQLMIDDLEWARE_TESTS_SERVICEFIXTURE_H_

#include <string>
#include <vector>

#include "NXApi.h"
#include "ServiceRuns.h"
#include "testing/TestDoubles.h"
#include "testing/TransactionFixture.h"

namespace sqlmwtest {

inline constexpr char16_t kListServices[] = u"CALL ListServices( IncludePrivate: TRUE )";
inline constexpr char16_t kListServiceArgs[] = u"CALL ListServiceArgs( ServiceName: :ServiceName )";

// A script whose steps report `percents` (with texts "step 1", "step 2"...),
// each after `pauseMs`, and that returns `returned`.
standin::ServiceScript Steps(std::vector<LONG> percents, DWORD pauseMs = 1,
                             SQLValue returned = SQLValue());

class ServiceTest : public TransactionTest {
  protected:
    // Notifications that arrive unasked are what a non-blocking call waits
    // for: they are read at once.
    DWORD KeepAliveTickMs() const override { return 2; }
    void SetUp() override;

    // A handle of `service` in `transaction`; null when that fails.
    NXSERVICE_HDLS* Make(NXTRNHDL_HDLS* transaction, const char* service);
    // How the stand-in runs the calls of `service` from now on; the script
    // returns a value of the service's return type (Reprice a double, Count
    // a LONG) or, for the others, none.
    void Script(const char16_t* service, standin::ServiceScript script);
    // The calls of services that reached the server since the log was last
    // cleared, each as its text and " @" its transaction.
    std::vector<std::string> Calls();
    // Asks for the status until the call has ended (2 or 3); 0 when it does
    // not end within a few seconds.
    NXSvcStatus WaitForEnd(NXSERVICE_HDLS* service);
};

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_SERVICEFIXTURE_H_
