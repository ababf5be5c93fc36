// libpq's side of the fetch benchmark: full scans through a server-side
// cursor with FETCH of the window size, and round trips of a prepared
// one-row statement (PQexecPrepared), against a local PostgreSQL.  Results
// come in binary form, libpq's cheapest, and every value is copied into a
// variable of the caller, as our client binds them.
#ifndef BENCH_PGCLIENTBENCH_H_
#define BENCH_PGCLIENTBENCH_H_

#include <cstdint>
#include <string>

#include "FetchBenchShared.h"

struct pg_conn;

namespace fetchbench {

class PgClientBench {
  public:
    PgClientBench() = default;
    ~PgClientBench();
    PgClientBench(const PgClientBench&) = delete;
    PgClientBench& operator=(const PgClientBench&) = delete;

    // Connects and, unless the table holds them already, loads `rows` rows
    // of the benchmark into it; prepares the one-row statement.
    bool Connect(const std::string& conninfo, std::uint32_t rows, std::string& why);
    bool FullScan(std::uint32_t window, Sample& sample, Digest& digest, std::string& why);
    bool RoundTrips(int count, std::uint32_t rows, Latencies& latencies, std::string& why);

  private:
    // Runs a statement whose result is not read; false with the server's
    // message in `why`.
    bool Run(const char* sql, std::string& why);
    bool Load(std::uint32_t rows, std::string& why);

    pg_conn* connection_ = nullptr;
};

}  // namespace fetchbench

#endif  // BENCH_PGCLIENTBENCH_H_
