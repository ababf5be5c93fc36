/*
 * Times the same scans and lookups against PostgreSQL through libpq, asking for binary results and
 * decoding them by hand. Connect comes first: it opens the connection, fills the table if its row
 * count is wrong and prepares the lookup under a fixed name that RoundTrips uses later. FullScan
 * reads batches from a server-side cursor inside a transaction. Both measurements pass each row
 * through RowVariables, which checks its shape, copies its values and adds them to the digest.
 */
#include "PgClientBench.h"

#include <libpq-fe.h>

#include <bit>
#include <cstring>
#include <memory>

namespace fetchbench {

namespace {

constexpr char kLookupName[] = "bench_lookup";
// The OID of int4; naming it at preparation lets RoundTrips send the id as four binary bytes.
constexpr Oid kInt4Type = 23;
// PostgreSQL counts time in microseconds since 2000-01-01 00:00:00.
constexpr std::int64_t kPgEpochInUnixSeconds = 946684800;

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// PostgreSQL's binary format puts the high byte first. The bytes are unsigned so that none above
// 127 is sign-extended: 00 00 01 02 gives 258.
std::uint32_t BigEndian32(const char* at) {
    unsigned char bytes[4];
    std::memcpy(bytes, at, sizeof bytes);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

std::uint64_t BigEndian64(const char* at) {
    return (std::uint64_t{BigEndian32(at)} << 32) | BigEndian32(at + 4);
}

// The caller's variables that a row's binary values are copied into.
class RowVariables {
  public:
    // False for a row whose values are not those of the benchmark's columns
    // (which hold no nulls).
    bool Read(const PGresult* result, int row) {
        for (int column = 0; column < 4; ++column) {
            if (PQgetisnull(result, row, column) != 0) {
                return false;
            }
        }
        // The fixed lengths are checked before the values are read, since the decoders below take
        // 4 or 8 bytes unconditionally. The label may have any length.
        if (PQgetlength(result, row, 0) != 4 || PQgetlength(result, row, 1) != 8 ||
            PQgetlength(result, row, 3) != 8) {
            return false;
        }
        id_ = static_cast<std::int32_t>(BigEndian32(PQgetvalue(result, row, 0)));
        amount_ = std::bit_cast<double>(BigEndian64(PQgetvalue(result, row, 1)));
        label_.assign(PQgetvalue(result, row, 2),
                      static_cast<std::size_t>(PQgetlength(result, row, 2)));
        stampMicroseconds_ = static_cast<std::int64_t>(BigEndian64(PQgetvalue(result, row, 3)));
        return true;
    }

    void AddTo(Digest& digest) const {
        // Brings the stamp to seconds since 1970. For 2024-01-01 00:00:00 that is 757382400 +
        // 946684800 = 1704067200; the loaded stamps are whole seconds, so the division drops
        // nothing.
        digest.Add(id_, amount_, label_.size(),
                   stampMicroseconds_ / 1000000 + kPgEpochInUnixSeconds);
    }

  private:
    std::int32_t id_ = 0;
    double amount_ = 0;
    std::string label_;
    std::int64_t stampMicroseconds_ = 0;
};

}  // namespace

// libpq wants PQfinish even after a failed connection attempt, which Connect leaves in
// connection_.
PgClientBench::~PgClientBench() {
    if (connection_ != nullptr) {
        PQfinish(connection_);
    }
}

bool PgClientBench::Run(const char* sql, std::string& why) {
    const Result result(PQexec(connection_, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        why = std::string(sql) + ": " + PQerrorMessage(connection_);
        return false;
    }
    return true;
}

bool PgClientBench::Connect(const std::string& conninfo, std::uint32_t rows, std::string& why) {
    connection_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(connection_) != CONNECTION_OK) {
        why = "libpq cannot connect: " + std::string(PQerrorMessage(connection_));
        return false;
    }
    // The loading's notices ("table does not exist, skipping") are not the
    // benchmark's output.
    PQsetNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
    if (!Load(rows, why)) {
        return false;
    }
    const Oid types[] = {kInt4Type};
    const Result prepared(PQprepare(connection_, kLookupName,
                                    "SELECT id, amount, label, stamp FROM bench_rows WHERE id = $1",
                                    1, types));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        why = "libpq cannot prepare the lookup: " + std::string(PQerrorMessage(connection_));
        return false;
    }
    return true;
}

bool PgClientBench::Load(std::uint32_t rows, std::string& why) {
    {
        // A missing table makes this query fail, which like a wrong count falls through to a
        // rebuild. Only the number of rows is compared, not their contents.
        const Result counted(PQexec(connection_, "SELECT count(*) FROM bench_rows"));
        if (PQresultStatus(counted.get()) == PGRES_TUPLES_OK && PQntuples(counted.get()) == 1 &&
            std::string(PQgetvalue(counted.get(), 0, 0)) == std::to_string(rows)) {
            return true;
        }
    }
    // Row i = 2 gets amount 0.5, label row-0000000002-abcdefghijklmnopq (32 characters) and a
    // stamp two seconds into 2024. The last i is computed in 64 bits, so that 0 rows give -1 and
    // an empty series instead of wrapping round.
    const std::string insert =
        "INSERT INTO bench_rows SELECT i, i / 4.0, 'row-' || lpad(i::text, 10, '0') || "
        "'-abcdefghijklmnopq', timestamp '2024-01-01 00:00:00' + i * interval '1 second' "
        "FROM generate_series(0, " +
        std::to_string(static_cast<std::int64_t>(rows) - 1) + ") AS i";
    return Run("DROP TABLE IF EXISTS bench_rows", why) &&
           Run("CREATE TABLE bench_rows (id int4 PRIMARY KEY, amount float8 NOT NULL, "
               "label text NOT NULL, stamp timestamp NOT NULL)",
               why) &&
           Run(insert.c_str(), why) && Run("VACUUM ANALYZE bench_rows", why);
}

bool PgClientBench::FullScan(std::uint32_t window, Sample& sample, Digest& digest,
                             std::string& why) {
    const std::string fetch = "FETCH " + std::to_string(window) + " FROM bench_scan";
    RowVariables row;
    digest = Digest{};
    const Meter meter;
    // The cursor lives only inside a transaction, hence the BEGIN. The meter is already running,
    // so opening and closing the cursor count towards the sample.
    if (!Run("BEGIN", why) || !Run("DECLARE bench_scan NO SCROLL CURSOR FOR "
                                   "SELECT id, amount, label, stamp FROM bench_rows",
                                   why)) {
        return false;
    }
    for (;;) {
        // The final 1 asks for binary results, which RowVariables expects; PQexec would return
        // text here.
        const Result result(
            PQexecParams(connection_, fetch.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQnfields(result.get()) != 4) {
            why = "libpq's fetch failed: " + std::string(PQerrorMessage(connection_));
            return false;
        }
        const int count = PQntuples(result.get());
        for (int i = 0; i < count; ++i) {
            if (!row.Read(result.get(), i)) {
                why = "libpq's fetch gave a row of other columns";
                return false;
            }
            row.AddTo(digest);
        }
        // A short batch marks the end. When the rows divide evenly, one more, empty fetch is
        // needed: 1000 rows in windows of 100 take 11 fetches.
        if (static_cast<std::uint32_t>(count) < window) {
            break;
        }
    }
    if (!Run("CLOSE bench_scan", why) || !Run("COMMIT", why)) {
        return false;
    }
    sample = meter.Stop(digest.rows);
    return true;
}

bool PgClientBench::RoundTrips(int count, std::uint32_t rows, Latencies& latencies,
                               std::string& why) {
    RowVariables row;
    Digest digest;
    unsigned char id[4];
    // Points at the buffer `id`, which the lambda refills, so the parameter arrays are set up
    // once.
    const char* values[] = {reinterpret_cast<const char*>(id)};
    const int lengths[] = {4};
    const int formats[] = {1};
    const bool done = TimeRoundTrips(count, latencies, [&](int i) {
        const std::uint32_t value = static_cast<std::uint32_t>(i) % rows;
        // Binary int4 goes high byte first: 258 is sent as 00 00 01 02.
        id[0] = static_cast<unsigned char>(value >> 24);
        id[1] = static_cast<unsigned char>(value >> 16);
        id[2] = static_cast<unsigned char>(value >> 8);
        id[3] = static_cast<unsigned char>(value);
        const Result result(
            PQexecPrepared(connection_, kLookupName, 1, values, lengths, formats, 1));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1 ||
            PQnfields(result.get()) != 4 || !row.Read(result.get(), 0)) {
            return false;
        }
        row.AddTo(digest);
        return true;
    });
    if (!done) {
        why = "libpq's round trip failed: " + std::string(PQerrorMessage(connection_));
    }
    return done;
}

}  // namespace fetchbench
