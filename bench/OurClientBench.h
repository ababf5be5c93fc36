// The SQL client's side of the fetch benchmark: full scans through a
// statement's cursor with the row values bound to variables, and round trips
// of a prepared one-row statement, against the server stand-in.
#ifndef BENCH_OURCLIENTBENCH_H_
#define BENCH_OURCLIENTBENCH_H_

#include <string>

#include "FetchBenchShared.h"
#include "KCSmartPtr.h"
#include "SQLClient.h"
#include "WinTypes.h"

namespace fetchbench {

class OurClientBench {
  public:
    // Logs on to the stand-in whose daemon listens at `daemonPort` and
    // prepares both statements.
    bool Connect(WORD daemonPort, std::string& why);
    bool FullScan(ULONG window, Sample& sample, Digest& digest, std::string& why);
    bool RoundTrips(int count, ULONG rows, Latencies& latencies, std::string& why);

  private:
    KCSmartPtr<SQLSessionI> session_;
    KCSmartPtr<SQLStatementI> scan_;
    KCSmartPtr<SQLStatementI> lookup_;
};

}  // namespace fetchbench

#endif  // BENCH_OURCLIENTBENCH_H_
